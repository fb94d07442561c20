#pragma once
// Which window options a shell applies. A shell that meets a value it cannot apply must say so
// instead of showing a window that silently differs from its definition.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/window_definition.h"

namespace dorumi {

// Every member of WindowDefinition, in the record's order.
enum class WindowOption {
    label,
    create,
    url,
    user_agent,
    drag_drop_enabled,
    center,
    x,
    y,
    width,
    height,
    min_width,
    min_height,
    max_width,
    max_height,
    prevent_overflow,
    resizable,
    maximizable,
    minimizable,
    closable,
    title,
    fullscreen,
    focus,
    focusable,
    transparent,
    maximized,
    visible,
    decorations,
    always_on_bottom,
    always_on_top,
    visible_on_all_workspaces,
    content_protected,
    skip_taskbar,
    window_classname,
    theme,
    title_bar_style,
    traffic_light_position,
    hidden_title,
    accept_first_mouse,
    tabbing_identifier,
    additional_browser_args,
    shadow,
    window_effects,
    incognito,
    parent,
    proxy_url,
    zoom_hotkeys_enabled,
    browser_extensions_enabled,
    use_https_scheme,
    devtools,
    background_color,
    background_throttling,
    javascript_disabled,
    allow_link_preview,
    disable_input_accessory_view,
    data_directory,
    data_store_identifier,
    scroll_bar_style,
};

inline constexpr std::size_t WINDOW_OPTION_COUNT = 57;

// The option's name as a window definition spells it: "userAgent", "alwaysOnTop".
std::string_view window_option_name(WindowOption option);

// The first option, in the record's order, whose value differs from the shell's default and
// that is not among `applied`; nothing when the shell can show the window as defined.
std::optional<WindowOption> first_unapplied_option(const WindowDefinition& definition,
                                                   std::span<const WindowOption> applied);

// The set-up error for such an option, the same words on every shell.
std::string unapplied_option_text(WindowOption option);

// Why a shell edge that applies `applied` cannot show `definition`, in the words of its set-up
// error ("window \"main\": ..."): an option it does not apply, or a page that is not the app's
// own. Nothing when it can.
std::optional<std::string> window_refusal(const WindowDefinition& definition,
                                          std::span<const WindowOption> applied);

}  // namespace dorumi
