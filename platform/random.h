#pragma once

#include <cstdint>
#include <span>
#include <system_error>

namespace platform {

// Fills `out` from the system's cryptographic random source.
std::error_code fill_random(std::span<std::uint8_t> out);

}  // namespace platform
