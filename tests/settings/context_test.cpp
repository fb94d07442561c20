/*
 * Checks build_application_context, which turns an asset table into an ApplicationContext. The
 * context holds the default window icon, an EmbeddedAssets that keeps the table's references, a
 * single page-start script from script_bridge, the package identity and app settings, and an
 * access authority over the built-in catalogue with no grants. same_content is the equality the
 * tests rely on, so the first test also shows that it tells tables and script lists apart. The
 * last test reads pixels of DEFAULT_WINDOW_ICON directly.
 */
#include "settings/context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "settings/script_bridge.h"
#include "settings/window_icon.h"

namespace {

using namespace dorumi;

// A table of our own: the context must move it in without looking inside.
constexpr std::array<std::uint8_t, 3> stored_page{0x0b, 0x01, 0x80};
// A one-entry table; other_assets differs only in its key, which is enough for same_content to
// report a difference.
constexpr std::array<shell::StoredAsset, 1> assets{{{"/index.html", stored_page}}};
constexpr std::array<shell::StoredAsset, 1> other_assets{{{"/other.html", stored_page}}};

// Wraps the entries in an AssetTable whose two other members are empty.
shell::AssetTable table_of(std::span<const shell::StoredAsset> entries) {
    return {entries, {}, {}};
}

TEST(ApplicationContext, TwoBuildsHaveEqualContent) {
    const ApplicationContext first = build_application_context(table_of(assets));
    const ApplicationContext second = build_application_context(table_of(assets));
    EXPECT_TRUE(same_content(first, second));
    // A context built through run_context_thread must match one built directly.
    EXPECT_TRUE(same_content(first, run_context_thread(table_of(assets))));

    // The comparison must see the page table, or "equal" would say little.
    EXPECT_FALSE(same_content(first, build_application_context(table_of(other_assets))));
    ApplicationContext changed = build_application_context(table_of(assets));
    changed.page_start_scripts.clear();
    EXPECT_FALSE(same_content(first, changed));
}

TEST(ApplicationContext, HoldsTheIconTheTableAndOneBridgeScript) {
    const shell::AssetTable table = table_of(assets);
    const ApplicationContext context = build_application_context(table);

    EXPECT_FALSE(context.app_image);
    EXPECT_FALSE(context.tray_icon);
    // The same data pointer shows the icon refers to DEFAULT_WINDOW_ICON's storage rather than a
    // copy; 32 × 32 pixels × 4 bytes = 4096.
    EXPECT_EQ(context.default_window_icon.rgba.data(), DEFAULT_WINDOW_ICON.data());
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
    EXPECT_EQ(context.default_window_icon.width, 32u);
    EXPECT_EQ(context.default_window_icon.height, 32u);

    const auto* embedded = dynamic_cast<const shell::EmbeddedAssets*>(context.assets.get());
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->table(), table) << "the table's references must be kept, not its bytes copied";

    ASSERT_EQ(context.page_start_scripts.size(), 1u);
    EXPECT_EQ(context.page_start_scripts.front(), script_bridge());
    EXPECT_NE(script_bridge().find("__SHELL__"), std::string_view::npos);
    EXPECT_NE(script_bridge().find("__SHELL_INTERNALS__"), std::string_view::npos);

    EXPECT_EQ(context.package, make_package_identity());
    EXPECT_EQ(context.settings, make_app_settings());
}

TEST(ApplicationContext, AuthorityHasTheCatalogueAndTheEmptyGrantSet) {
    const ApplicationContext context = build_application_context(table_of(assets));
    EXPECT_EQ(context.access.catalogue(), shell::builtin_permission_catalogue());
    EXPECT_EQ(context.access.grants(), shell::GrantSet{});
    EXPECT_FALSE(context.access.has_app_manifest());
    EXPECT_EQ(context.access.refusal("plugin:window|close"),
              "Command plugin:window|close not allowed by ACL");
    // Own command names pass because this grant set is empty and has no app manifest.
    EXPECT_EQ(context.access.refusal("set_monitor_timeout"), std::nullopt);
}

TEST(DefaultWindowIcon, IsOpaqueNavyWithTheDiscAtItsCentre) {
    const auto pixel = [](int x, int y) {
        // Pixels are stored row by row, 4 bytes each, so (16, 16) starts at byte (16 × 32 + 16) ×
        // 4 = 2112.
        const auto* p = &DEFAULT_WINDOW_ICON[static_cast<std::size_t>(y * 32 + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{0x1a, 0x1a, 0x2e}));
    EXPECT_EQ(pixel(31, 31), (std::array<int, 3>{0x1a, 0x1a, 0x2e}));
    EXPECT_EQ(pixel(16, 16), (std::array<int, 3>{0x55, 0x55, 0xdd}));
    // Alpha is every fourth byte from index 3; the failure message gives the pixel number.
    for (std::size_t i = 3; i < DEFAULT_WINDOW_ICON.size(); i += 4)
        ASSERT_EQ(DEFAULT_WINDOW_ICON[i], 255) << i / 4;
}

}  // namespace
