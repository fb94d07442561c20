#pragma once
// Text at the Win32 border: the system speaks UTF-16, the program UTF-8.

#include <string>
#include <string_view>

namespace platform::win32 {

// Invalid sequences become U+FFFD in both directions.
std::wstring to_utf16(std::string_view text);
std::string to_utf8(std::wstring_view text);

// The system's own message for a Win32 error code, in the system's language, without the line
// break and white space that FormatMessageW leaves at its end. Empty when the system has none.
std::string system_message(unsigned long code);

}  // namespace platform::win32
