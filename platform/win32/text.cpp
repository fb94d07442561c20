/*
 * Converts between the program's UTF-8 and the system's UTF-16, and fetches the system's text for
 * a Win32 error code; each conversion first asks the system for the output length, then fills a
 * buffer of exactly that length.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include <climits>
#include <cwctype>

namespace platform::win32 {

std::wstring to_utf16(std::string_view text) {
    // Empty input returns early, and input longer than INT_MAX returns empty too, because the
    // system call takes the length as an int.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::string system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // Language 0: the system picks its own language, as its other programs would show it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring_view message(buffer, length);
    while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
    std::string out = to_utf8(message);
    // The buffer is freed only after to_utf8 has copied from the view, which points into it.
    LocalFree(buffer);
    return out;
}

}  // namespace platform::win32
