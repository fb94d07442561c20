#pragma once
// The shell's own page script: it gives the page window.__SHELL_INTERNALS__.invoke, which sends
// each call to the native side and settles its promise when the answer comes back.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell {

// The name under which the web view delivers the call script's messages to the shell.
inline constexpr std::string_view MESSAGE_HANDLER_NAME = "dorumi";

// The script text, carrying this run's key. It posts each call as one well-formed JSON text (the
// form that parse_page_call reads) to window.chrome.webview where the system web view gives one,
// else to window.webkit.messageHandlers[MESSAGE_HANDLER_NAME]; a call
// it cannot post in that form is rejected at once with a text, never left waiting.
std::string call_script(const InvokeKey& key);

// A script that hands the page's callback `callback` the JSON value `json`, for the web view
// to run in the page. A callback that has already been used, or never existed, is ignored.
std::string answer_script(std::uint32_t callback, std::string_view json);

}  // namespace shell
