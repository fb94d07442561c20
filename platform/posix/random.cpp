#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace platform {

std::error_code fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // Blocks only until the kernel's pool is first seeded; a signal may cut a read short.
        ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {errno, std::system_category()};
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace platform
