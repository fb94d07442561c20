#include "platform/random.h"

#include <windows.h>
// These two need windows.h before them.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

namespace platform {

namespace {

using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// bcrypt.dll is not among the libraries the system always takes from its own folder, so as an
// import it would be looked for beside the program first. Taken from the system folder, once.
GenRandom system_gen_random(DWORD& error) {
    static DWORD load_error = 0;
    static const GenRandom gen_random = [] {
        HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC found = bcrypt ? GetProcAddress(bcrypt, "BCryptGenRandom") : nullptr;
        if (!found) load_error = GetLastError();
        // Through void*: FARPROC's type fits no function pointer.
        return reinterpret_cast<GenRandom>(reinterpret_cast<void*>(found));
    }();
    error = load_error;
    return gen_random;
}

}  // namespace

std::error_code fill_random(std::span<std::uint8_t> out) {
    DWORD load_error = 0;
    const GenRandom gen_random = system_gen_random(load_error);
    if (!gen_random) return {static_cast<int>(load_error), std::system_category()};
    // The call takes a 32-bit length.
    constexpr std::size_t max_chunk = 0x7fffffff;
    while (!out.empty()) {
        const std::size_t chunk = std::min(out.size(), max_chunk);
        const NTSTATUS status =
            gen_random(nullptr, out.data(), static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            return {static_cast<int>(RtlNtStatusToDosError(status)), std::system_category()};
        }
        out = out.subspan(chunk);
    }
    return {};
}

}  // namespace platform
