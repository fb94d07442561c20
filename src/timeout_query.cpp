// Reading the display idle time-out on mains power from the power tool's report.

#include <cstddef>
#include <string>

#include "shell/text.h"
#include "src/commands.h"

namespace dorumi {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// `text` is valid UTF-8 (it comes out of the decoder).
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto length = sequence_length(static_cast<unsigned char>(text.front()));
        if (!is_white_space(code_point_at(text, 0, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(code_point_at(text, start, text.size() - start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// One optional "+", then at least one hexadecimal digit and nothing else; any number of leading
// zeros, but no value above FFFFFFFF.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = shell::hex_digit_value(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> read_line(std::string_view line) {
    if (line.find("AC") == std::string_view::npos) return std::nullopt;
    auto marker = line.rfind("0x");
    if (marker == std::string_view::npos) return std::nullopt;
    return parse_hex_u32(trim_white_space(line.substr(marker + 2)));
}

}  // namespace

std::optional<std::uint32_t> read_display_timeout_seconds(std::string_view stdout_bytes) {
    const std::string text = shell::decode_utf8_lossy(stdout_bytes);
    std::string_view rest(text);
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        if (newline == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(newline + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (auto seconds = read_line(line)) return seconds;
    }
    return std::nullopt;
}

shell::CommandResult get_current_timeout(const ToolRunner& run) {
    auto outcome = run("powercfg", {"/query", "SCHEME_CURRENT", "SUB_VIDEO", "VIDEOIDLE"});
    if (!outcome) return shell::CommandResult::error(std::move(outcome).error());
    // Neither the exit code nor standard error says anything the report does not.
    auto seconds = read_display_timeout_seconds(outcome->standard_output);
    if (!seconds) return shell::CommandResult::success(std::string(UNKNOWN_TIMEOUT_TEXT));
    // "0" means the display never switches off, so a time-out under a minute, which can be set
    // outside this program, answers 1 rather than dropping to 0.
    const std::uint32_t minutes = *seconds > 0 && *seconds < 60 ? 1 : *seconds / 60;
    return shell::CommandResult::success(std::to_string(minutes));
}

shell::CommandResult get_current_timeout() {
    return get_current_timeout(default_tool_runner());
}

ToolRunner default_tool_runner() {
    return [](std::string_view name, const std::vector<std::string>& args) {
        return platform::run_program(name, args);
    };
}

}  // namespace dorumi
