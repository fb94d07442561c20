#pragma once
// The shell's window record: one member for each window option, in the shell's order, each
// initialised to the shell's default. An unset optional option leaves the behaviour to the shell.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/url.h"

namespace dorumi {

// The title a window gets when its definition sets none.
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "Shell Window";

// The page a window loads: a path inside the application (served by the app scheme) or an
// external address loaded as it is.
struct WindowUrl {
    enum class Kind { app_path, external };

    Kind kind = Kind::app_path;
    std::string text = "index.html";

    static WindowUrl app(std::string path) { return {Kind::app_path, std::move(path)}; }
    static WindowUrl external(std::string address) { return {Kind::external, std::move(address)}; }
    bool is_app_path() const { return kind == Kind::app_path; }

    friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

// The margin, in physical pixels, that keeps a window off the screen's edges.
struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};

// Either a plain on/off or a margin.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct LogicalPosition {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const Color&, const Color&) = default;
};

enum class Theme { light, dark };

enum class TitleBarStyle { visible, transparent, overlay };

enum class BackgroundThrottling { disabled, suspend, throttle };

enum class ScrollBarStyle { default_style, fluent_overlay };

// Visual effects behind a transparent window, by the platform's own effect names.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;

    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

using DataStoreIdentifier = std::array<std::uint8_t, 16>;

struct WindowDefinition {
    std::string label = "main";
    bool create = true;
    WindowUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800.0;   // inner area, logical pixels
    double height = 600.0;  // inner area, logical pixels
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = std::string(DEFAULT_WINDOW_TITLE);
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;  // the label of another window
    std::optional<Url> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<DataStoreIdentifier> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;

    friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// The program's one window: the shell's defaults with the program's own title, a fixed
// 400 x 640 inner area, centred, not resizable.
WindowDefinition main_window_definition(std::string title);

}  // namespace dorumi
