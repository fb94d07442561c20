/*
 * Builds the two scripts that join the page to the native side. call_script joins three fixed
 * fragments with this run's key and the message handler's name between them, giving the
 * document-start script that defines window.__SHELL_INTERNALS__. answer_script wraps one JSON
 * answer in a call to that object's answer function. The page's invoke posts a JSON call that
 * carries two fresh callback ids, and the native side answers by running a script that names one
 * of them.
 */
#include "shell/call_script.h"

#include <nlohmann/json.hpp>

#include "shell/dispatch.h"

namespace shell {

namespace {

// Runs at document start, before any script of the page. The key and the handler name are
// spliced in as JSON string literals.
constexpr std::string_view CALL_SCRIPT_HEAD = R"js((function () {
  "use strict";
  // The system web view runs document-start scripts in every frame, WebKit in the top one only.
  // A frame inside the page may hold anybody's document: it gets neither the key nor the channel.
  if (window !== window.top) return;
  var KEY = )js";

// Closes the key's statement and opens the handler name's. call_script puts exactly one JSON
// string literal between each pair of fragments, so the joined text reads var KEY = "..."; var
// HANDLER = "...";.
constexpr std::string_view CALL_SCRIPT_MIDDLE = R"js(;
  var HANDLER = )js";

// The rest of the page script. Each invoke takes two random ids that are not already in the map,
// so no live call shares an id. An ArrayBuffer or typed view is sent as base64 under bytes;
// anything else goes under args, with undefined becoming an empty object. A call that cannot be
// encoded or posted is rejected at once and its ids are forgotten, so the map never keeps a call
// that no answer will come for.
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

  // The system web view on Windows takes messages through chrome.webview, WebKit through the
  // named handler. Taken once, before any script of the page could put something in its place.
  var channel = window.chrome && window.chrome.webview ? window.chrome.webview
                                                       : window.webkit.messageHandlers[HANDLER];
  var post = channel.postMessage.bind(channel);

  // Refusals made here are texts, as the shell's own are, so that a page can show any of them.
  function reason(failure) {
    return failure instanceof Error ? failure.message : String(failure);
  }

  // The stringifier writes a lone surrogate (half of a pair, on its own) as a \u escape, an older
  // engine as it is; neither is well-formed text, and the shell would drop the call unanswered.
  // As everywhere else in the program it becomes U+FFFD, in the name, keys and values alike.
  // Escapes are matched from their backslash on: an escaped backslash before "ud800" stays.
  function wellFormed(json) {
    return json
      .replace(/[\ud800-\udfff]/gu, "\ufffd")
      .replace(/\\(?:ud[89a-f][0-9a-f]{2}|[\s\S])/g, function (escape) {
        return escape.length === 6 ? "\\ufffd" : escape;
      });
  }

  // The dispatcher drops a message nested more than 128 deep, the message itself counted.
  var MAX_ARGS_DEPTH = 127;

  function encode(message) {
    var depths = new WeakMap();
    return wellFormed(
      JSON.stringify(message, function (key, value) {
        // The stringifier leaves out a member that has no JSON form (a function, a symbol), and
        // the shell drops a call that comes without its args.
        var kind = typeof value;
        if (this === message && key === "args" &&
            (kind === "undefined" || kind === "function" || kind === "symbol")) {
          throw new TypeError("a value of type " + kind + " has no JSON form");
        }
        if (kind === "object" && value !== null) {
          var depth = depths.has(this) ? depths.get(this) + 1 : 0;
          if (depth > MAX_ARGS_DEPTH) {
            throw new RangeError("arrays and objects nested more than " + MAX_ARGS_DEPTH + " deep");
          }
          depths.set(value, depth);
        }
        return value;
      }));
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (typeof cmd !== "string") {
        reject("Command name must be a string, not " + (cmd === null ? "null" : typeof cmd));
        return;
      }
      var ok = freshId();
      callbacks.set(ok, null);
      var error = freshId();
      function forget() {
        callbacks.delete(ok);
        callbacks.delete(error);
      }
      function settle(then) {
        return function (value) {
          forget();
          then(value);
        };
      }
      callbacks.set(ok, settle(resolve));
      callbacks.set(error, settle(reject));

      var text;
      try {
        var message = { cmd: cmd, callback: ok, error: error, key: KEY };
        if (args instanceof ArrayBuffer) {
          message.bytes = base64(new Uint8Array(args));
        } else if (ArrayBuffer.isView(args)) {
          message.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          message.args = args === undefined ? {} : args;
        }
        text = encode(message);
      } catch (failure) {
        forget();
        reject("invalid args for command `" + cmd + "`: " + reason(failure));
        return;
      }
      try {
        post(text);
      } catch (failure) {
        forget();
        reject(reason(failure));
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

// Dumps the text as a JSON string, quotes included, with every non-ASCII character escaped and
// invalid UTF-8 replaced by U+FFFD instead of throwing. A JSON string literal is also a JavaScript
// string literal, so the result can be spliced into script text as it is.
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

// The answer travels as text, and answer runs JSON.parse on it. For example, callback 7 with the
// JSON {"a":1} gives window.__SHELL_INTERNALS__.answer(7, "{\"a\":1}");.
std::string answer_script(std::uint32_t callback, std::string_view json) {
    return "window.__SHELL_INTERNALS__.answer(" + std::to_string(callback) + ", " + js_string(json) + ");";
}

}  // namespace shell
