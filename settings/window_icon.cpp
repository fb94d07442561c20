#include "settings/window_icon.h"

namespace dorumi {

// Written by tools/icon-gen together with icons/32x32.png, from the same drawing.
const std::array<std::uint8_t, 4096> DEFAULT_WINDOW_ICON = {
#include "settings/icons/window_icon_pixels.inc"
};

shell::Image default_window_icon() {
    return {DEFAULT_WINDOW_ICON, DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_SIZE};
}

}  // namespace dorumi
