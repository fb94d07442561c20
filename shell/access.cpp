/*
 * Builds the catalogue of permissions for the shell's built-in commands and decides whether a page
 * call may go on. Each built-in plugin is a static list of bare command names plus the part of it
 * that its default set allows. plugin_manifest turns every command into an allow- and a deny-
 * permission and a sorted default set, and builtin_permission_catalogue adds a "core" manifest
 * whose default set names each plugin's default. At call time, refusal lets two kinds of call
 * through at once and sends the rest to resolve_access, which looks the full name up in the
 * program's grants, refuses on any denial entry, and keeps only the grants whose labels and origin
 * match the call site.
 */
#include "shell/access.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace shell {

namespace {

// The built-in commands of each plugin, by bare name, and which of them its default set allows.
// Order does not matter here: the maps sort, and the default sets are sorted on insertion.

constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "shell_version",
    "version",
};
// Only these seven of the fourteen app commands go into core:app:default; the others need an
// explicit allow- permission.
constexpr std::string_view app_defaults[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version",
};

// The event, image, menu, path, resources and tray lists also serve as their own default sets in
// builtin_plugins, so each of those commands is allowed by default.
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    "append",
    "clear",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu",
    "set_as_window_menu",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};

constexpr std::string_view resources_commands[] = {"close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "toggle_devtools",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Four of the eighteen webview commands are allowed by default.
constexpr std::string_view webview_defaults[] = {
    "get_all_webviews",
    "toggle_devtools",
    "webview_position",
    "webview_size",
};

// Here order does matter: builtin_plugins takes the first window_default_count entries as the
// default set, so the queries must stay ahead of "center".
constexpr std::string_view window_commands[] = {
    // Queries: these make up the default set.
    "available_monitors",
    "current_monitor",
    "cursor_position",
    "get_all_windows",
    "inner_position",
    "inner_size",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "scale_factor",
    "theme",
    "title",
    "toggle_maximize",
    // Changes.
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_size_increments",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "unmaximize",
    "unminimize",
};
// The number of query entries at the head of window_commands; adding a query without raising it,
// or placing a change before "center", shifts which commands are allowed by default.
constexpr std::size_t window_default_count = 26;

// These counts pin each list's length, so adding or removing a command breaks the build until the
// matching count, and window_default_count where it applies, is checked again.
static_assert(std::size(app_commands) == 14 && std::size(app_defaults) == 7);
static_assert(std::size(event_commands) == 4);
static_assert(std::size(image_commands) == 5);
static_assert(std::size(menu_commands) == 22);
static_assert(std::size(path_commands) == 8);
static_assert(std::size(resources_commands) == 1);
static_assert(std::size(tray_commands) == 11);
static_assert(std::size(webview_commands) == 18 && std::size(webview_defaults) == 4);
static_assert(std::size(window_commands) == 76);

// The spans view the static arrays above; name also builds the manifest key "core:<name>".
struct BuiltinPlugin {
    std::string_view name;
    std::span<const std::string_view> commands;
    std::span<const std::string_view> defaults;
};

// Nine plugins; together with "core", the catalogue holds ten manifests.
const BuiltinPlugin builtin_plugins[] = {
    {"app", app_commands, app_defaults},
    {"event", event_commands, event_commands},
    {"image", image_commands, image_commands},
    {"menu", menu_commands, menu_commands},
    {"path", path_commands, path_commands},
    {"resources", resources_commands, resources_commands},
    {"tray", tray_commands, tray_commands},
    {"webview", webview_commands, webview_defaults},
    {"window", window_commands, std::span(window_commands).first(window_default_count)},
};

// Turns underscores into hyphens: "set_always_on_top" becomes "set-always-on-top", so its
// permissions are "allow-set-always-on-top" and "deny-set-always-on-top".
std::string permission_suffix(std::string_view command) {
    std::string suffix(command);
    std::replace(suffix.begin(), suffix.end(), '_', '-');
    return suffix;
}

// Sorting makes the set's order independent of the order of the source list; the identifier is
// "default" and the description stays empty.
PermissionSet default_set(std::vector<std::string> members) {
    std::sort(members.begin(), members.end());
    return {"default", "", std::move(members)};
}

// Gives two permissions per command, keyed by identifier in a sorted map: for app, 28 permissions
// and a default set of its 7 allow- identifiers. Because emplace keeps an existing key, a command
// listed twice yields one pair. permission_sets stays empty.
Manifest plugin_manifest(const BuiltinPlugin& plugin) {
    Manifest manifest;
    for (std::string_view command : plugin.commands) {
        const std::string suffix = permission_suffix(command);
        Permission allow;
        allow.identifier = "allow-" + suffix;
        allow.commands_allow = {std::string(command)};
        Permission deny;
        deny.identifier = "deny-" + suffix;
        deny.commands_deny = {std::string(command)};
        manifest.permissions.emplace(allow.identifier, std::move(allow));
        manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    std::vector<std::string> members;
    for (std::string_view command : plugin.defaults) members.push_back("allow-" + permission_suffix(command));
    manifest.default_set = default_set(std::move(members));
    return manifest;
}

// A pattern is matched only as an exact string or "*"; an empty list matches nothing.
bool pattern_matches(const std::vector<std::string>& patterns, std::string_view value) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return pattern == "*" || pattern == value; });
}

// A matching window label or a matching webview label is enough, so a grant with windows {"main"}
// and no webviews passes the default site. Then a local grant matches only local pages, and a
// remote grant only pages that are not local and whose origin equals a listed origin or "*".
bool grant_matches(const Grant& grant, const CallSite& site) {
    if (!pattern_matches(grant.windows, site.window) && !pattern_matches(grant.webviews, site.webview)) {
        return false;
    }
    if (grant.origin.kind == GrantOrigin::Kind::local) return site.local_origin;
    return !site.local_origin && pattern_matches(grant.origin.remote_urls, site.origin);
}

}  // namespace

// The core manifest has no permissions of its own; its default set lists "core:app:default",
// "core:event:default" and so on, one per plugin.
PermissionCatalogue builtin_permission_catalogue() {
    PermissionCatalogue catalogue;
    std::vector<std::string> core_members;
    for (const BuiltinPlugin& plugin : builtin_plugins)
        core_members.push_back("core:" + std::string(plugin.name) + ":default");

    Manifest core;
    core.default_set = default_set(std::move(core_members));
    catalogue.emplace("core", std::move(core));
    for (const BuiltinPlugin& plugin : builtin_plugins) {
        catalogue.emplace("core:" + std::string(plugin.name), plugin_manifest(plugin));
    }
    return catalogue;
}

// substr clamps to the string's length, so a name shorter than the prefix compares unequal instead
// of throwing.
bool is_builtin_call(std::string_view full_name) {
    return full_name.substr(0, BUILTIN_PREFIX.size()) == BUILTIN_PREFIX;
}

// One empty cache per scope table key; values are filled in later.
AccessAuthority::AccessAuthority(PermissionCatalogue catalogue, GrantSet grants)
    : catalogue_(std::move(catalogue)), grants_(std::move(grants)) {
    for (const auto& entry : grants_.scope_table) scope_caches_.emplace(entry.first, ScopeCache{});
}

// The denial check comes first, so a denial entry for the name refuses the call whatever the site
// and whatever grants exist. With no entry, or no grant matching the site, the result is nothing;
// otherwise it holds copies of the matching grants in their stored order.
std::optional<std::vector<Grant>> AccessAuthority::resolve_access(std::string_view full_name,
                                                                  const CallSite& site) const {
    const std::string name(full_name);
    if (grants_.denials_by_command.contains(name)) return std::nullopt;
    const auto found = grants_.grants_by_command.find(name);
    if (found == grants_.grants_by_command.end()) return std::nullopt;

    std::vector<Grant> matching;
    std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(matching),
                 [&](const Grant& grant) { return grant_matches(grant, site); });
    if (matching.empty()) return std::nullopt;
    return matching;
}

// Example refusal: "Command plugin:window|close not allowed by ACL".
std::optional<std::string> AccessAuthority::refusal(std::string_view full_name, const CallSite& site) const {
    const bool builtin = is_builtin_call(full_name);
    // The shell's own script must reach its channel data whatever a program grants.
    if (builtin && full_name == CHANNEL_FETCH_COMMAND) return std::nullopt;
    // A program's own command is gated only when the program has an app manifest; without one it
    // goes straight to the handler, and only built-in calls are checked.
    if (!builtin && !grants_.has_app_manifest) return std::nullopt;
    if (resolve_access(full_name, site)) return std::nullopt;
    std::string text = "Command ";
    text.append(full_name);
    text.append(" not allowed by ACL");
    return text;
}

}  // namespace shell
