/*
 * Reads one unsigned 32-bit argument out of a call's payload. read_u32_argument rejects a bytes
 * payload, a payload that is not an object and an absent key, then hands the value to read_u32,
 * which sorts by JSON type and sends whole numbers through from_unsigned for the range check. Each
 * failure text is wrapped by the same prefix naming the key and the command.
 */
#include "shell/args.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace shell {
namespace {

// Plain decimal, never an exponent, and the fewest digits that read back to the same double:
// the form the page's author sees in the refusal matches the number they typed.
std::string plain_decimal(double value) {
    // NaN and the infinities get fixed words here and never reach to_chars.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The longest fixed form of a double (the smallest subnormal) is well under 400 characters.
    std::array<char, 512> buffer;
    auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc()) return "?";
    return std::string(buffer.data(), end);
}

std::string quoted(const std::string& text) {
    // Gives the string in JSON quotes with escapes (a"b becomes "a\"b"); the replace handler turns
    // invalid UTF-8 into replacement characters instead of throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// 4294967295 passes; 4294967296 gives "invalid value: integer `4294967296`, expected u32".
platform::Expected<std::uint32_t, std::string> from_unsigned(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return platform::unexpected("invalid value: integer `" + std::to_string(value) + "`, expected u32");
    }
    return static_cast<std::uint32_t>(value);
}

platform::Expected<std::uint32_t, std::string> read_u32(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::number_unsigned:
            return from_unsigned(value.get<std::uint64_t>());
        // A non-negative signed number gets the same range check as an unsigned one; -1 gives
        // "invalid value: integer `-1`, expected u32".
        case Type::number_integer: {
            auto number = value.get<std::int64_t>();
            if (number >= 0) return from_unsigned(static_cast<std::uint64_t>(number));
            return platform::unexpected("invalid value: integer `" + std::to_string(number) +
                                        "`, expected u32");
        }
        // A float is refused even when it is whole: 3.0 is reported as "floating point `3`".
        case Type::number_float:
            return platform::unexpected("invalid type: floating point `" +
                                        plain_decimal(value.get<double>()) + "`, expected u32");
        case Type::string:
            return platform::unexpected("invalid type: string " +
                                        quoted(value.get_ref<const std::string&>()) + ", expected u32");
        case Type::boolean:
            return platform::unexpected(std::string("invalid type: boolean `") +
                                        (value.get<bool>() ? "true" : "false") + "`, expected u32");
        case Type::array:
            return platform::unexpected(std::string("invalid type: sequence, expected u32"));
        case Type::object:
            return platform::unexpected(std::string("invalid type: map, expected u32"));
        case Type::binary:
            return platform::unexpected(std::string("invalid type: byte array, expected u32"));
        // Null and discarded leave the switch and get the null message below.
        case Type::null:
        case Type::discarded:
            break;
    }
    return platform::unexpected(std::string("invalid type: null, expected u32"));
}

}  // namespace

platform::Expected<std::uint32_t, std::string> read_u32_argument(std::string_view command,
                                                                 std::string_view key,
                                                                 const Payload& payload) {
    auto refuse = [&](const std::string& reason) {
        return platform::unexpected("invalid args `" + std::string(key) + "` for command `" +
                                    std::string(command) + "`: " + reason);
    };

    // A bytes payload is refused before any key is looked up.
    const auto* json = std::get_if<nlohmann::json>(&payload);
    if (json == nullptr) {
        return refuse("command " + std::string(command) + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    auto missing = [&] {
        return refuse("command " + std::string(command) + " missing required key " + std::string(key));
    };
    // A payload that is not an object is reported the same way as an absent key.
    if (!json->is_object()) return missing();
    auto found = json->find(key);
    if (found == json->end()) return missing();

    auto value = read_u32(*found);
    if (!value) return refuse(value.error());
    return *value;
}

}  // namespace shell
