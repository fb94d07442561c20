/*
 * Carries one message from the page to at most one answer. parse_page_call parses it with a
 * nesting limit, checks its key against key_hex of the dispatcher's key, and picks out the
 * command, both callback ids and either JSON args or base64-decoded bytes. Dispatcher::dispatch
 * then passes the call through the access gate, the built-in prefix check and the handler, in that
 * order, and any of these may reject it. A message that fails parsing gets no answer at all.
 */
#include "shell/dispatch.h"

#include <array>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "shell/access.h"

namespace shell {

namespace {

using nlohmann::json;

// Deeper nesting than any real argument object is treated as malformed, so that a hostile page
// cannot make the handlers walk (or copy) a value deep enough to exhaust the stack.
constexpr int MAX_DEPTH = 128;

// Returning false from the callback only makes the parser leave that value out, so the result
// alone could still look well formed. Once the flag is set, every later event is refused too, and
// checking the flag after parsing turns the whole text into nothing. Without exceptions, a syntax
// error shows up as a discarded value.
std::optional<json> parse_bounded(std::string_view text) {
    bool too_deep = false;
    json::parser_callback_t limit = [&too_deep](int depth, json::parse_event_t, json&) {
        if (depth > MAX_DEPTH) too_deep = true;
        return !too_deep;
    };
    json value = json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

// Takes only a JSON number stored as unsigned, so negatives and fractions fail. 4294967295 is
// accepted, 4294967296 is not.
std::optional<std::uint32_t> read_callback(const json& message, const char* field) {
    auto it = message.find(field);
    if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
    auto value = it->get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The length must be a multiple of four. = is accepted only as the last one or two characters of
// the last group; any other = fails as a non-digit. Each group makes a 24-bit number, of which one
// to three bytes are kept: a last group ending in == gives one byte, so 8 characters give 4 to 6
// bytes. Empty text gives no bytes.
std::optional<RawBytes> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    RawBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int digit = j < 4 - padding ? base64_digit(text[i + j]) : 0;
            if (digit < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

// Compares every byte, so the time taken says nothing about where a wrong key differs.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

// Each byte becomes its high digit, then its low one, so 0x3c gives "3c".
std::string key_hex(const InvokeKey& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(key.size() * 2);
    for (std::uint8_t byte : key) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// Every check must pass: a JSON object, a key string equal to this run's key, a text cmd and both
// callback ids. Exactly one of args and bytes must be present; the equality test refuses both
// present and both absent. A bytes value must also be a string that decodes.
std::optional<PageCall> parse_page_call(std::string_view message, const InvokeKey& key) {
    std::optional<json> parsed = parse_bounded(message);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& call = *parsed;

    auto key_field = call.find("key");
    if (key_field == call.end() || !key_field->is_string() ||
        !same_key(key_field->get_ref<const std::string&>(), key_hex(key)))
        return std::nullopt;

    auto command = call.find("cmd");
    if (command == call.end() || !command->is_string()) return std::nullopt;
    auto success = read_callback(call, "callback");
    auto error = read_callback(call, "error");
    if (!success || !error) return std::nullopt;

    auto args = call.find("args");
    auto bytes = call.find("bytes");
    if ((args == call.end()) == (bytes == call.end())) return std::nullopt;

    PageCall out;
    out.command = command->get<std::string>();
    out.success_callback = *success;
    out.error_callback = *error;
    if (args != call.end()) {
        out.payload = std::move(*args);
    } else {
        if (!bytes->is_string()) return std::nullopt;
        auto decoded = decode_base64(bytes->get_ref<const std::string&>());
        if (!decoded) return std::nullopt;
        out.payload = std::move(*decoded);
    }
    return out;
}

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

Dispatcher::Dispatcher(InvokeKey key, AccessGate gate, CommandHandler handler)
    : key_(key), gate_(std::move(gate)), handler_(std::move(handler)) {}

Dispatcher make_dispatcher(const InvokeKey& key, const AccessAuthority& access, CommandHandler handler) {
    return Dispatcher(
        key, [&access](std::string_view name) { return access.refusal(name); }, std::move(handler));
}

Dispatched Dispatcher::dispatch(std::string_view message, const AnswerSink& sink) const {
    std::optional<PageCall> call = parse_page_call(message, key_);
    if (!call) return Dispatched::dropped;

    const std::uint32_t success = call->success_callback;
    const std::uint32_t error = call->error_callback;
    // The sink is copied into the slot that the reply handle shares, so the slot does not depend
    // on the caller's reference. The response's ok flag picks which of the two ids the page hears.
    auto slot = std::make_shared<AnswerSlot>([sink, success, error](const Response& response) {
        sink(response.ok ? success : error, response.json);
    });
    ReplyHandle reply(slot, call->command, success, error);

    if (gate_) {
        if (std::optional<std::string> refusal = gate_(call->command)) {
            reply.reject(*refusal);
            return Dispatched::refused;
        }
    }

    // Built-in names belong to the shell and never reach the program's handler. This shell
    // offers no built-in command, so one that passes the gate is simply not found.
    if (call->command.starts_with(BUILTIN_PREFIX)) {
        reply.reject(not_found_text(call->command));
        return Dispatched::not_found;
    }

    bool handled = false;
    if (handler_) {
        try {
            handled =
                handler_(CallRecord{std::move(call->command), std::move(call->payload), reply, std::nullopt});
        } catch (const std::exception& failure) {
            // A handler must not throw; if one does, the page still hears of it and the shell
            // lives on.
            reply.reject(failure.what());
            return Dispatched::handled;
        }
    }
    // The command text was moved into the handler's record, so the name is read back from the
    // reply handle.
    if (!handled) {
        reply.reject(not_found_text(reply.command()));
        return Dispatched::not_found;
    }
    return Dispatched::handled;
}

}  // namespace shell
