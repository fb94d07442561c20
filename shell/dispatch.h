#pragma once
// The shell's handling of one message from the page, without any window toolkit: read the call,
// check the run key, pass the access gate, hand it to the program's handler, answer it once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/invoke.h"

namespace shell {

class AccessAuthority;

// One call as the page-side call script sends it.
struct PageCall {
    std::string command;
    Payload payload;
    std::uint32_t success_callback = 0;
    std::uint32_t error_callback = 0;
};

// The key as the call script carries it: 32 lower-case hex digits.
std::string key_hex(const InvokeKey& key);

// Nothing when the message is not a well-formed call or does not carry exactly `key`.
//
// The message is a JSON object: "cmd" (text), "callback" and "error" (unsigned 32-bit),
// "key" (the run key in hex) and exactly one of "args" (any JSON value) or "bytes" (standard
// base64 with padding).
std::optional<PageCall> parse_page_call(std::string_view message, const InvokeKey& key);

// The refusal text for a call the access rules forbid, nothing when it may go on.
using AccessGate = std::function<std::optional<std::string>(std::string_view full_name)>;

// Takes one answer for the page: run the page's callback `callback` with the JSON value `json`.
using AnswerSink = std::function<void(std::uint32_t callback, const std::string& json)>;

std::string not_found_text(std::string_view command);

enum class Dispatched {
    dropped,    // malformed or without the run key: never answered
    refused,    // rejected by the access gate
    handled,    // the handler took it and answered
    not_found,  // nobody took it: rejected with the not-found text
};

class Dispatcher {
public:
    Dispatcher(InvokeKey key, AccessGate gate, CommandHandler handler);

    // Runs on the thread that received the message; the handler runs to its end before this
    // returns. `sink` is called at most once.
    Dispatched dispatch(std::string_view message, const AnswerSink& sink) const;

private:
    InvokeKey key_;
    AccessGate gate_;
    CommandHandler handler_;
};

// The dispatcher every shell edge uses: the run key, the gate of `access` (which must outlive the
// dispatcher) for the program's one window and page, and the program's handler.
Dispatcher make_dispatcher(const InvokeKey& key, const AccessAuthority& access, CommandHandler handler);

}  // namespace shell
