#include "platform/random.h"

#include <windows.h>
// These two need windows.h before them.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

namespace platform {

std::error_code fill_random(std::span<std::uint8_t> out) {
    // The call takes a 32-bit length.
    constexpr std::size_t max_chunk = 0x7fffffff;
    while (!out.empty()) {
        const std::size_t chunk = std::min(out.size(), max_chunk);
        const NTSTATUS status =
            BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            return {static_cast<int>(RtlNtStatusToDosError(status)), std::system_category()};
        }
        out = out.subspan(chunk);
    }
    return {};
}

}  // namespace platform
