// Any message the page may post: the call reader must neither crash nor let a call through under
// a key other than the run key, and a call it lets through must be the one the message holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "shell/dispatch.h"

namespace {

using nlohmann::json;

// The seeds carry this key's hex, so that the fuzzer starts from calls that get past the key.
constexpr shell::InvokeKey KEY{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr shell::InvokeKey OTHER_KEY{0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88,
                                     0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};

void require(bool condition) {
    if (!condition) std::abort();
}

// Message and call as a plain JSON reader sees them. json::parse throws, which the fuzzer reports,
// when the call reader took something that is not JSON.
void check_accepted(std::string_view message, const shell::PageCall& call) {
    const json parsed = json::parse(message);
    require(parsed.is_object());
    require(parsed.at("key") == shell::key_hex(KEY));
    require(parsed.at("cmd") == call.command);
    require(parsed.at("callback") == call.success_callback);
    require(parsed.at("error") == call.error_callback);
    if (const auto* args = std::get_if<json>(&call.payload)) {
        require(!parsed.contains("bytes") && parsed.at("args") == *args);
    } else {
        require(!parsed.contains("args") && parsed.at("bytes").is_string());
    }
    // The name comes back to the page in the answer's texts.
    (void)json(call.command).dump();
}

std::optional<shell::PageCall> read(std::string_view message) {
    auto call = shell::parse_page_call(message, KEY);
    if (call) {
        check_accepted(message, *call);
        require(!shell::parse_page_call(message, OTHER_KEY));
    }
    return call;
}

json call_with(const char* field, json value) {
    return {{"cmd", "get_current_timeout"},
            {"callback", 1},
            {"error", 2},
            {"key", shell::key_hex(KEY)},
            {field, std::move(value)}};
}

std::size_t depth(const json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& item : value) deepest = std::max(deepest, depth(item));
        return deepest + 1;
    }
    return 0;
}

std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j) out += j <= n ? digits[group >> (18 - 6 * j) & 0x3F] : '=';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The input as the whole message.
    read(input);

    // The input as the argument value of a call that is otherwise right: any JSON of a sane depth
    // is taken as it is.
    const json args = json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (!args.is_discarded()) {
        auto call = read(call_with("args", args).dump());
        if (depth(args) < 100) require(call && std::get<json>(call->payload) == args);
    }

    // The input's bytes as the byte payload: whatever is encoded comes back unchanged.
    auto encoded = read(call_with("bytes", base64(input)).dump());
    require(encoded && std::get<shell::RawBytes>(encoded->payload) == shell::RawBytes(data, data + size));

    // The input as the byte payload's text.
    const std::string text =
        call_with("bytes", std::string(input)).dump(-1, ' ', false, json::error_handler_t::replace);
    if (auto call = read(text)) {
        const auto& bytes = std::get<shell::RawBytes>(call->payload);
        const std::size_t padding = input.ends_with("==") ? 2 : input.ends_with('=') ? 1 : 0;
        require(input.size() % 4 == 0 && bytes.size() == input.size() / 4 * 3 - padding);
    }
    return 0;
}
