#pragma once

#include <string>
#include <string_view>

namespace shell {

// Lossy UTF-8 decoding with one U+FFFD per maximal invalid subpart, the substitution Unicode and
// WHATWG recommend. Valid sequences are copied as they are, so the result is valid UTF-8 and every
// ASCII byte of the input survives in place.
std::string decode_utf8_lossy(std::string_view bytes);

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace shell
