/*
 * Rebuilds a byte string as valid UTF-8 in one pass. ASCII bytes are copied. Each lead byte fixes
 * how many continuation bytes must follow and the allowed range of the first of them, and a
 * complete sequence is copied whole. A bad lead byte, or a sequence cut short, becomes one U+FFFD.
 */
#include "shell/text.h"

#include <cstddef>

namespace shell {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t needed = 0;
        // This is the usual continuation range. The lead-specific cases below narrow it only for
        // the first continuation byte.
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0) lower = 0xA0;  // overlong
            if (lead == 0xED) upper = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) lower = 0x90;  // overlong
            if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
        } else {
            text.append(REPLACEMENT);
            ++i;
            continue;
        }
        std::size_t seen = 0;
        std::size_t next = i + 1;
        while (seen < needed && next < bytes.size()) {
            auto byte = static_cast<unsigned char>(bytes[next]);
            if (byte < lower || byte > upper) break;
            // After the first continuation byte, the range is reset so later bytes accept the
            // whole 80–BF range.
            lower = 0x80;
            upper = 0xBF;
            ++seen;
            ++next;
        }
        // "E2 82" at the end of the input gives one U+FFFD. "E0 80" gives two, since the 80 is
        // below A0, ends the sequence, and is then replaced on its own as a lead byte.
        if (seen == needed) {
            text.append(bytes.substr(i, next - i));
        } else {
            // The byte that broke the sequence starts the next one.
            text.append(REPLACEMENT);
        }
        // Skipping only the bytes that were examined means a breaking byte is read again as the
        // next lead.
        i = next;
    }
    return text;
}

}  // namespace shell
