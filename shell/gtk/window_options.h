#pragma once
// The window options the GTK shell turns into its window and web view; no GTK header, so the
// check of a definition against them runs without a display. Every other option must keep the
// shell's default.

#include <array>

#include "settings/window_options.h"

namespace shell::gtk {

inline constexpr std::array GTK_WINDOW_OPTIONS = {
    dorumi::WindowOption::label,     dorumi::WindowOption::create,      dorumi::WindowOption::url,
    dorumi::WindowOption::center,    dorumi::WindowOption::width,       dorumi::WindowOption::height,
    dorumi::WindowOption::resizable, dorumi::WindowOption::title,       dorumi::WindowOption::focus,
    dorumi::WindowOption::visible,   dorumi::WindowOption::decorations, dorumi::WindowOption::skip_taskbar,
};

}  // namespace shell::gtk
