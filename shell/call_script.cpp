#include "shell/call_script.h"

#include <nlohmann/json.hpp>

#include "shell/dispatch.h"

namespace shell {

namespace {

// Runs at document start in the top frame, before any script of the page. The key and the
// handler name are spliced in as JSON string literals.
constexpr std::string_view CALL_SCRIPT_HEAD = R"js((function () {
  "use strict";
  var KEY = )js";

constexpr std::string_view CALL_SCRIPT_MIDDLE = R"js(;
  var HANDLER = )js";

constexpr std::string_view CALL_SCRIPT_TAIL = R"js(;
  // Both callbacks of a call live until the first of them runs; then both are gone, so a call
  // settles once.
  var callbacks = new Map();

  function freshId() {
    var id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    return id;
  }

  function base64(bytes) {
    var text = "";
    // fromCharCode takes its arguments on the stack: go in slices.
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return window.btoa(text);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var ok = freshId();
      callbacks.set(ok, null);
      var error = freshId();
      function settle(then) {
        return function (value) {
          callbacks.delete(ok);
          callbacks.delete(error);
          then(value);
        };
      }
      callbacks.set(ok, settle(resolve));
      callbacks.set(error, settle(reject));

      var message = { cmd: cmd, callback: ok, error: error, key: KEY };
      try {
        if (args instanceof ArrayBuffer) {
          message.bytes = base64(new Uint8Array(args));
        } else if (ArrayBuffer.isView(args)) {
          message.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          message.args = args === undefined ? {} : args;
        }
        window.webkit.messageHandlers[HANDLER].postMessage(JSON.stringify(message));
      } catch (failure) {
        callbacks.delete(ok);
        callbacks.delete(error);
        throw failure;
      }
    });
  }

  function answer(id, json) {
    var settle = callbacks.get(id);
    if (typeof settle === "function") settle(JSON.parse(json));
  }

  var internals = Object.create(null);
  Object.defineProperty(internals, "invoke", { value: invoke, enumerable: true });
  Object.defineProperty(internals, "answer", { value: answer });
  Object.freeze(internals);
  Object.defineProperty(window, "__SHELL_INTERNALS__", { value: internals, enumerable: false });
})();
)js";

std::string js_string(std::string_view text) {
    // ASCII only: nothing the page's parser could read differently, U+2028 included.
    return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string call_script(const InvokeKey& key) {
    std::string script;
    script += CALL_SCRIPT_HEAD;
    script += js_string(key_hex(key));
    script += CALL_SCRIPT_MIDDLE;
    script += js_string(MESSAGE_HANDLER_NAME);
    script += CALL_SCRIPT_TAIL;
    return script;
}

std::string answer_script(std::uint32_t callback, std::string_view json) {
    return "window.__SHELL_INTERNALS__.answer(" + std::to_string(callback) + ", " + js_string(json) + ");";
}

}  // namespace shell
