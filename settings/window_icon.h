#pragma once
// The icon the shell gives every window that names none of its own.

#include <array>
#include <cstdint>

#include "shell/image.h"

namespace dorumi {

inline constexpr std::uint32_t DEFAULT_WINDOW_ICON_SIZE = 32;

// 32 x 32 RGBA pixels, rows top to bottom; the same pixels as the 32-pixel icon image.
extern const std::array<std::uint8_t, 4096> DEFAULT_WINDOW_ICON;

shell::Image default_window_icon();

}  // namespace dorumi
