#pragma once

#include <string>
#include <string_view>

namespace shell {

// Lossy UTF-8 decoding with one U+FFFD per maximal invalid subpart, the substitution Unicode and
// WHATWG recommend. Valid sequences are copied as they are, so the result is valid UTF-8 and every
// ASCII byte of the input survives in place.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace shell
