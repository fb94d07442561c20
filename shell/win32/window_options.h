#pragma once
// The window options the Windows shell turns into its window and web view; every other option
// must keep the shell's default. No Windows header, so the check runs in every build's tests.

#include <array>

#include "settings/window_options.h"

namespace shell::win32 {

inline constexpr std::array WIN32_WINDOW_OPTIONS = {
    dorumi::WindowOption::label,     dorumi::WindowOption::create, dorumi::WindowOption::url,
    dorumi::WindowOption::center,    dorumi::WindowOption::width,  dorumi::WindowOption::height,
    dorumi::WindowOption::resizable, dorumi::WindowOption::title,  dorumi::WindowOption::focus,
    dorumi::WindowOption::visible,   dorumi::WindowOption::zoom_hotkeys_enabled,
};

}  // namespace shell::win32
