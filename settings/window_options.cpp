/*
 * Describes every WindowDefinition member in one table, in the record's order, with its option
 * enum, its camel-case name and a test of whether it still holds the default value. window_refusal
 * uses the table to refuse a definition that sets an option the shell cannot apply, or that points
 * at a page outside the app. window_option_name indexes the table by enum value, which the static
 * assertions keep valid.
 */
#include "settings/window_options.h"

#include <algorithm>
#include <iterator>

namespace dorumi {

namespace {

// There is one instantiation per member pointer; each has its own default-constructed record,
// built on first use and compared with the member's ==.
template <auto member>
bool at_default(const WindowDefinition& definition) {
    static const WindowDefinition defaults;
    return definition.*member == defaults.*member;
}

// Holds the option, its name for error text, and the instantiation of at_default for its member.
struct OptionRow {
    WindowOption option;
    std::string_view name;
    bool (*at_default)(const WindowDefinition&);
};

using W = WindowDefinition;

// One row a member; the order is the record's, so the first unapplied option is well defined.
constexpr OptionRow OPTIONS[] = {
    {WindowOption::label, "label", at_default<&W::label>},
    {WindowOption::create, "create", at_default<&W::create>},
    {WindowOption::url, "url", at_default<&W::url>},
    {WindowOption::user_agent, "userAgent", at_default<&W::user_agent>},
    {WindowOption::drag_drop_enabled, "dragDropEnabled", at_default<&W::drag_drop_enabled>},
    {WindowOption::center, "center", at_default<&W::center>},
    {WindowOption::x, "x", at_default<&W::x>},
    {WindowOption::y, "y", at_default<&W::y>},
    {WindowOption::width, "width", at_default<&W::width>},
    {WindowOption::height, "height", at_default<&W::height>},
    {WindowOption::min_width, "minWidth", at_default<&W::min_width>},
    {WindowOption::min_height, "minHeight", at_default<&W::min_height>},
    {WindowOption::max_width, "maxWidth", at_default<&W::max_width>},
    {WindowOption::max_height, "maxHeight", at_default<&W::max_height>},
    {WindowOption::prevent_overflow, "preventOverflow", at_default<&W::prevent_overflow>},
    {WindowOption::resizable, "resizable", at_default<&W::resizable>},
    {WindowOption::maximizable, "maximizable", at_default<&W::maximizable>},
    {WindowOption::minimizable, "minimizable", at_default<&W::minimizable>},
    {WindowOption::closable, "closable", at_default<&W::closable>},
    {WindowOption::title, "title", at_default<&W::title>},
    {WindowOption::fullscreen, "fullscreen", at_default<&W::fullscreen>},
    {WindowOption::focus, "focus", at_default<&W::focus>},
    {WindowOption::focusable, "focusable", at_default<&W::focusable>},
    {WindowOption::transparent, "transparent", at_default<&W::transparent>},
    {WindowOption::maximized, "maximized", at_default<&W::maximized>},
    {WindowOption::visible, "visible", at_default<&W::visible>},
    {WindowOption::decorations, "decorations", at_default<&W::decorations>},
    {WindowOption::always_on_bottom, "alwaysOnBottom", at_default<&W::always_on_bottom>},
    {WindowOption::always_on_top, "alwaysOnTop", at_default<&W::always_on_top>},
    {WindowOption::visible_on_all_workspaces, "visibleOnAllWorkspaces",
     at_default<&W::visible_on_all_workspaces>},
    {WindowOption::content_protected, "contentProtected", at_default<&W::content_protected>},
    {WindowOption::skip_taskbar, "skipTaskbar", at_default<&W::skip_taskbar>},
    {WindowOption::window_classname, "windowClassname", at_default<&W::window_classname>},
    {WindowOption::theme, "theme", at_default<&W::theme>},
    {WindowOption::title_bar_style, "titleBarStyle", at_default<&W::title_bar_style>},
    {WindowOption::traffic_light_position, "trafficLightPosition", at_default<&W::traffic_light_position>},
    {WindowOption::hidden_title, "hiddenTitle", at_default<&W::hidden_title>},
    {WindowOption::accept_first_mouse, "acceptFirstMouse", at_default<&W::accept_first_mouse>},
    {WindowOption::tabbing_identifier, "tabbingIdentifier", at_default<&W::tabbing_identifier>},
    {WindowOption::additional_browser_args, "additionalBrowserArgs", at_default<&W::additional_browser_args>},
    {WindowOption::shadow, "shadow", at_default<&W::shadow>},
    {WindowOption::window_effects, "windowEffects", at_default<&W::window_effects>},
    {WindowOption::incognito, "incognito", at_default<&W::incognito>},
    {WindowOption::parent, "parent", at_default<&W::parent>},
    {WindowOption::proxy_url, "proxyUrl", at_default<&W::proxy_url>},
    {WindowOption::zoom_hotkeys_enabled, "zoomHotkeysEnabled", at_default<&W::zoom_hotkeys_enabled>},
    {WindowOption::browser_extensions_enabled, "browserExtensionsEnabled",
     at_default<&W::browser_extensions_enabled>},
    {WindowOption::use_https_scheme, "useHttpsScheme", at_default<&W::use_https_scheme>},
    {WindowOption::devtools, "devtools", at_default<&W::devtools>},
    {WindowOption::background_color, "backgroundColor", at_default<&W::background_color>},
    {WindowOption::background_throttling, "backgroundThrottling", at_default<&W::background_throttling>},
    {WindowOption::javascript_disabled, "javascriptDisabled", at_default<&W::javascript_disabled>},
    {WindowOption::allow_link_preview, "allowLinkPreview", at_default<&W::allow_link_preview>},
    {WindowOption::disable_input_accessory_view, "disableInputAccessoryView",
     at_default<&W::disable_input_accessory_view>},
    {WindowOption::data_directory, "dataDirectory", at_default<&W::data_directory>},
    {WindowOption::data_store_identifier, "dataStoreIdentifier", at_default<&W::data_store_identifier>},
    {WindowOption::scroll_bar_style, "scrollBarStyle", at_default<&W::scroll_bar_style>},
};

// Fails the build when the enum and the table differ in count.
static_assert(std::size(OPTIONS) == WINDOW_OPTION_COUNT);

// Evaluated at compile time; a row out of place would make window_option_name return another
// option's name.
constexpr bool rows_in_enum_order() {
    for (std::size_t i = 0; i < std::size(OPTIONS); ++i)
        if (static_cast<std::size_t>(OPTIONS[i].option) != i) return false;
    return true;
}
static_assert(rows_in_enum_order(), "OPTIONS[i] must describe WindowOption i");

}  // namespace

std::string_view window_option_name(WindowOption option) {
    // There is no bounds check, so the option must be a real enumerator below WINDOW_OPTION_COUNT.
    return OPTIONS[static_cast<std::size_t>(option)].name;
}

// For example, the main window differs from the defaults in center, width, height, resizable and
// title; with none of them applied, center is returned because it comes first in the table.
std::optional<WindowOption> first_unapplied_option(const WindowDefinition& definition,
                                                   std::span<const WindowOption> applied) {
    // Scans in record order and skips members still at their default; the first set member missing
    // from applied is returned, so with an empty applied list any non-default definition yields
    // its earliest set member.
    for (const OptionRow& row : OPTIONS) {
        if (row.at_default(definition)) continue;
        // A linear search; duplicates in applied do no harm.
        if (std::find(applied.begin(), applied.end(), row.option) == applied.end()) return row.option;
    }
    // Reached when nothing is set outside applied, including for a definition equal to the
    // defaults.
    return std::nullopt;
}

std::string unapplied_option_text(WindowOption option) {
    return "the option " + std::string(window_option_name(option)) +
           " is set, but this shell cannot apply it";
}

// Returns null when the definition can be shown; otherwise returns a one-line reason.
std::optional<std::string> window_refusal(const WindowDefinition& definition,
                                          std::span<const WindowOption> applied) {
    std::string why;
    // The option test comes first: an external url is itself a non-default member, so it is
    // reported as an unapplied option unless url is in applied, and only then refused as a page
    // outside the app.
    if (auto option = first_unapplied_option(definition, applied))
        why = unapplied_option_text(*option);
    else if (!definition.url.is_app_path())
        why = "only pages of the app can be shown";
    else
        return std::nullopt;
    // The reason is prefixed with the window's label, as in: window "main": the option center is
    // set, but this shell cannot apply it.
    return "window \"" + definition.label + "\": " + why;
}

}  // namespace dorumi
