// Each window option is either applied by the shell or must keep the shell's default: a changed
// value the shell would drop must stop the set-up with the option's name.

#include "settings/window_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>

#include "settings/app_settings.h"
#include "shell/gtk/window_options.h"
#include "shell/win32/window_options.h"

namespace {

using namespace dorumi;
using Option = WindowOption;

// Each row holds the enum value, the camelCase name expected in refusal texts, and a change that
// moves a default WindowDefinition off that one option's default.
struct Changed {
    Option option;
    const char* name;
    std::function<void(WindowDefinition&)> change;  // to a value other than the default
};

// Rows must stay in enum order with exactly one row per option, since the first test checks each
// row's index against its enum value. Width and height reuse the main window's 400 and 640, which
// differ from the 800 and 600 defaults.
const Changed CHANGES[] = {
    {Option::label, "label", [](auto& w) { w.label = "second"; }},
    {Option::create, "create", [](auto& w) { w.create = false; }},
    {Option::url, "url", [](auto& w) { w.url = WindowUrl::app("other.html"); }},
    {Option::user_agent, "userAgent", [](auto& w) { w.user_agent = "agent"; }},
    {Option::drag_drop_enabled, "dragDropEnabled", [](auto& w) { w.drag_drop_enabled = false; }},
    {Option::center, "center", [](auto& w) { w.center = true; }},
    {Option::x, "x", [](auto& w) { w.x = 0.0; }},
    {Option::y, "y", [](auto& w) { w.y = 0.0; }},
    {Option::width, "width", [](auto& w) { w.width = 400.0; }},
    {Option::height, "height", [](auto& w) { w.height = 640.0; }},
    {Option::min_width, "minWidth", [](auto& w) { w.min_width = 1.0; }},
    {Option::min_height, "minHeight", [](auto& w) { w.min_height = 1.0; }},
    {Option::max_width, "maxWidth", [](auto& w) { w.max_width = 1.0; }},
    {Option::max_height, "maxHeight", [](auto& w) { w.max_height = 1.0; }},
    {Option::prevent_overflow, "preventOverflow", [](auto& w) { w.prevent_overflow = false; }},
    {Option::resizable, "resizable", [](auto& w) { w.resizable = false; }},
    {Option::maximizable, "maximizable", [](auto& w) { w.maximizable = false; }},
    {Option::minimizable, "minimizable", [](auto& w) { w.minimizable = false; }},
    {Option::closable, "closable", [](auto& w) { w.closable = false; }},
    {Option::title, "title", [](auto& w) { w.title = "도르미"; }},
    {Option::fullscreen, "fullscreen", [](auto& w) { w.fullscreen = true; }},
    {Option::focus, "focus", [](auto& w) { w.focus = false; }},
    {Option::focusable, "focusable", [](auto& w) { w.focusable = false; }},
    {Option::transparent, "transparent", [](auto& w) { w.transparent = true; }},
    {Option::maximized, "maximized", [](auto& w) { w.maximized = true; }},
    {Option::visible, "visible", [](auto& w) { w.visible = false; }},
    {Option::decorations, "decorations", [](auto& w) { w.decorations = false; }},
    {Option::always_on_bottom, "alwaysOnBottom", [](auto& w) { w.always_on_bottom = true; }},
    {Option::always_on_top, "alwaysOnTop", [](auto& w) { w.always_on_top = true; }},
    {Option::visible_on_all_workspaces, "visibleOnAllWorkspaces",
     [](auto& w) { w.visible_on_all_workspaces = true; }},
    {Option::content_protected, "contentProtected", [](auto& w) { w.content_protected = true; }},
    {Option::skip_taskbar, "skipTaskbar", [](auto& w) { w.skip_taskbar = true; }},
    {Option::window_classname, "windowClassname", [](auto& w) { w.window_classname = "class"; }},
    {Option::theme, "theme", [](auto& w) { w.theme = Theme::light; }},
    {Option::title_bar_style, "titleBarStyle", [](auto& w) { w.title_bar_style = TitleBarStyle::overlay; }},
    {Option::traffic_light_position, "trafficLightPosition",
     [](auto& w) { w.traffic_light_position = LogicalPosition{}; }},
    {Option::hidden_title, "hiddenTitle", [](auto& w) { w.hidden_title = true; }},
    {Option::accept_first_mouse, "acceptFirstMouse", [](auto& w) { w.accept_first_mouse = true; }},
    {Option::tabbing_identifier, "tabbingIdentifier", [](auto& w) { w.tabbing_identifier = ""; }},
    {Option::additional_browser_args, "additionalBrowserArgs",
     [](auto& w) { w.additional_browser_args = "--flag"; }},
    {Option::shadow, "shadow", [](auto& w) { w.shadow = false; }},
    {Option::window_effects, "windowEffects", [](auto& w) { w.window_effects = WindowEffects{}; }},
    {Option::incognito, "incognito", [](auto& w) { w.incognito = true; }},
    {Option::parent, "parent", [](auto& w) { w.parent = "main"; }},
    {Option::proxy_url, "proxyUrl",
     [](auto& w) { w.proxy_url = parse_url("http://proxy.test:8080").value(); }},
    {Option::zoom_hotkeys_enabled, "zoomHotkeysEnabled", [](auto& w) { w.zoom_hotkeys_enabled = true; }},
    {Option::browser_extensions_enabled, "browserExtensionsEnabled",
     [](auto& w) { w.browser_extensions_enabled = true; }},
    {Option::use_https_scheme, "useHttpsScheme", [](auto& w) { w.use_https_scheme = true; }},
    {Option::devtools, "devtools", [](auto& w) { w.devtools = false; }},
    {Option::background_color, "backgroundColor", [](auto& w) { w.background_color = Color{}; }},
    {Option::background_throttling, "backgroundThrottling",
     [](auto& w) { w.background_throttling = BackgroundThrottling::disabled; }},
    {Option::javascript_disabled, "javascriptDisabled", [](auto& w) { w.javascript_disabled = true; }},
    {Option::allow_link_preview, "allowLinkPreview", [](auto& w) { w.allow_link_preview = false; }},
    {Option::disable_input_accessory_view, "disableInputAccessoryView",
     [](auto& w) { w.disable_input_accessory_view = true; }},
    {Option::data_directory, "dataDirectory", [](auto& w) { w.data_directory = "/tmp"; }},
    {Option::data_store_identifier, "dataStoreIdentifier",
     [](auto& w) { w.data_store_identifier = DataStoreIdentifier{}; }},
    {Option::scroll_bar_style, "scrollBarStyle",
     [](auto& w) { w.scroll_bar_style = ScrollBarStyle::fluent_overlay; }},
};

// Each shell edge with the options it applies.
struct ShellEdge {
    // Used only to label the trace.
    const char* name;
    // The options this shell applies, viewed in place over the shell's own list.
    std::span<const Option> applied;
};
// Both shell edges are checked against the same table of changes.
const ShellEdge EDGES[] = {
    {"gtk", shell::gtk::GTK_WINDOW_OPTIONS},
    {"win32", shell::win32::WIN32_WINDOW_OPTIONS},
};

// Starts from the default and runs one row's change, which assigns a single field, so only that
// option differs from the default.
WindowDefinition changed(const Changed& row) {
    WindowDefinition window;
    row.change(window);
    return window;
}

TEST(WindowOptions, TheTableNamesEveryOptionOnceWithAChangedValue) {
    // The size must equal WINDOW_OPTION_COUNT, so a new option without a row fails here instead of
    // going untested by the later tests.
    ASSERT_EQ(std::size(CHANGES), WINDOW_OPTION_COUNT);
    for (std::size_t i = 0; i < std::size(CHANGES); ++i) {
        SCOPED_TRACE(CHANGES[i].name);
        // Row i must hold the option whose value is i, which keeps the table in enum order.
        EXPECT_EQ(static_cast<std::size_t>(CHANGES[i].option), i);
        EXPECT_EQ(window_option_name(CHANGES[i].option), CHANGES[i].name);
        // A change equal to the default would let the later tests pass without exercising that
        // option.
        EXPECT_NE(changed(CHANGES[i]), WindowDefinition{}) << "the change must leave the default";
    }
}

TEST(WindowOptions, EachOptionIsAppliedOrMustKeepItsDefault) {
    for (const ShellEdge& edge : EDGES) {
        SCOPED_TRACE(edge.name);
        // Copied into a set for the membership check below, so the order of the shell's list does
        // not matter here.
        const std::set<Option> applied(edge.applied.begin(), edge.applied.end());
        // An untouched definition has nothing to report on either shell.
        EXPECT_EQ(first_unapplied_option(WindowDefinition{}, edge.applied), std::nullopt);
        for (const Changed& row : CHANGES) {
            SCOPED_TRACE(row.name);
            const std::optional<Option> found = first_unapplied_option(changed(row), edge.applied);
            // An applied option may differ freely. An unapplied one must be the one reported,
            // because it is the only field changed.
            if (applied.contains(row.option)) {
                EXPECT_EQ(found, std::nullopt);
            } else {
                ASSERT_EQ(found, row.option);
                // The text names the option by its camelCase name from the table.
                EXPECT_EQ(unapplied_option_text(*found),
                          std::string("the option ") + row.name + " is set, but this shell cannot apply it");
            }
        }
    }
}

TEST(WindowOptions, WithNothingAppliedEveryChangeIsFoundAndTheFirstIsNamed) {
    // With an empty applied list, every row's change is caught, whether or not a real shell
    // applies that option.
    for (const Changed& row : CHANGES)
        EXPECT_EQ(first_unapplied_option(changed(row), {}), row.option) << row.name;

    WindowDefinition window;
    window.scroll_bar_style = ScrollBarStyle::fluent_overlay;
    window.always_on_top = true;
    window.user_agent = "agent";
    // Three options are changed, and user_agent is reported because the search follows enum order,
    // where user_agent comes before always_on_top and scroll_bar_style, not the order the fields
    // were set.
    EXPECT_EQ(first_unapplied_option(window, {}), Option::user_agent);
    const Option applied[] = {Option::user_agent};
    // Once user_agent counts as applied, the next changed option in enum order is reported.
    EXPECT_EQ(first_unapplied_option(window, applied), Option::always_on_top);
}

TEST(WindowOptions, TheProgramsWindowNeedsNothingAShellCannotApply) {
    for (const ShellEdge& edge : EDGES) {
        // The program's real main window must pass on both shells, both for the bare check and for
        // the full refusal.
        EXPECT_EQ(first_unapplied_option(make_app_settings().windows.front(), edge.applied), std::nullopt)
            << edge.name;
        EXPECT_EQ(window_refusal(make_app_settings().windows.front(), edge.applied), std::nullopt)
            << edge.name;
    }
}

TEST(WindowOptions, TheRefusalNamesTheWindowAndWhatItCannotShow) {
    WindowDefinition on_top;
    on_top.always_on_top = true;
    // The refusal puts the window's label, "main" by default, in quotes before the option text.
    EXPECT_EQ(window_refusal(on_top, shell::gtk::GTK_WINDOW_OPTIONS),
              "window \"main\": the option alwaysOnTop is set, but this shell cannot apply it");

    // The url option is applied, but only to pages of the app.
    WindowDefinition external;
    // url is applied on both edges, yet an external address is still refused, with its own text
    // rather than the unapplied-option text.
    external.url = WindowUrl::external("https://example.com/");
    for (const ShellEdge& edge : EDGES)
        EXPECT_EQ(window_refusal(external, edge.applied),
                  "window \"main\": only pages of the app can be shown")
            << edge.name;
}

}  // namespace
