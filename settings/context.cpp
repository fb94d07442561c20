/*
 * Assembles the application record the shell receives: settings and package identity from
 * constants, the caller's page table moved into an owned EmbeddedAssets, the default window icon,
 * and an access authority with the built-in permission catalogue and no grants.
 */
#include "settings/context.h"

#include <utility>

#include "settings/script_bridge.h"
#include "settings/window_icon.h"

namespace dorumi {

ApplicationContext build_application_context(shell::AssetTable table) {
    AppSettings settings = make_app_settings();
    auto assets = std::make_unique<shell::EmbeddedAssets>(std::move(table));
    PackageIdentity package = make_package_identity();
    shell::AccessAuthority access(shell::builtin_permission_catalogue(), shell::GrantSet{});

    std::vector<std::string> scripts;
    // The script bridge is the only page-start script, and it is added only when the settings
    // enable the global script API.
    if (settings.global_script_api) scripts.emplace_back(script_bridge());

    return ApplicationContext{
        .settings = std::move(settings),
        .package = std::move(package),
        .app_image = std::nullopt,
        .default_window_icon = default_window_icon(),
        .tray_icon = std::nullopt,
        .access = std::move(access),
        .assets = std::move(assets),
        .page_start_scripts = std::move(scripts),
    };
}

ApplicationContext run_context_thread(shell::AssetTable table) {
    return build_application_context(std::move(table));
}

bool same_content(const ApplicationContext& a, const ApplicationContext& b) {
    // Assets that are null or not EmbeddedAssets make the comparison false; embedded ones compare
    // by table content, not by pointer.
    const auto* assets_a = dynamic_cast<const shell::EmbeddedAssets*>(a.assets.get());
    const auto* assets_b = dynamic_cast<const shell::EmbeddedAssets*>(b.assets.get());
    if (!assets_a || !assets_b || !(assets_a->table() == assets_b->table())) return false;
    return a.settings == b.settings && a.package == b.package && a.app_image == b.app_image &&
           a.default_window_icon == b.default_window_icon && a.tray_icon == b.tray_icon &&
           a.access == b.access && a.page_start_scripts == b.page_start_scripts;
}

}  // namespace dorumi
