/*
 * Checks the settings layer against fixed expectations. parse_url and parse_semantic_version get
 * tables of accepted texts with their exact parsed fields, and tables of refused texts whose error
 * must start with a fixed prefix. make_app_settings, make_package_identity and a default
 * WindowDefinition are compared field by field with the program's chosen values. Accepted
 * addresses are also printed with to_string and parsed again, so printing and parsing must agree.
 * The main window test compares a whole definition, so any option other than its five deliberate
 * changes that drifts from the shell's default fails it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "settings/app_settings.h"
#include "settings/url.h"
#include "settings/window_definition.h"

namespace {

using namespace dorumi;

TEST(Url, ParsesAbsoluteAddresses) {
    // Each expected Url lists scheme, host, optional port, path, optional query and optional
    // fragment in the order the initializers show, where {} means absent.
    struct Case {
        const char* text;
        Url expected;
    };
    // Scheme and host come out lower-cased and an absent path becomes "/". A bracketed IPv6 host
    // keeps its brackets, and port 0 and the top port 65535 are both accepted. A bare "?" gives an
    // empty but present query, unlike the absent {} of the other rows.
    const Case cases[] = {
        {"http://localhost:1420/", {"http", "localhost", 1420, "/", {}, {}}},
        {"HTTP://LocalHost", {"http", "localhost", {}, "/", {}, {}}},
        {"https://a.test:65535/x/y?q=1#top", {"https", "a.test", 65535, "/x/y", "q=1", "top"}},
        {"http://[::1]:8080/", {"http", "[::1]", 8080, "/", {}, {}}},
        {"socks5://proxy.test:0?", {"socks5", "proxy.test", 0, "/", "", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_url(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
        // Printing the parsed value and parsing it again must give the same Url, so the empty
        // query and the brackets have to survive to_string.
        EXPECT_EQ(parse_url(to_string(*parsed)).value(), *parsed);
    }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteAddressWithAHost) {
    // These cover relative paths, bad or missing schemes, a missing host, an empty, non-numeric or
    // over-16-bit port (65536, 123456), user info, unbalanced or unbracketed IPv6 hosts, and
    // spaces or control characters.
    for (const char* text :
         {"", "index.html", "../frontend", "://x", "1http://x", "http:/x", "http://", "http://:80",
          "http://host:", "http://host:65536", "http://host:123456", "http://host:8a", "http://user@host/",
          "http://[::1", "http://[::1]x", "http://::1/", "http://a b/", "http://host/\n"}) {
        // PrintToString quotes and escapes the text, so the empty string and the trailing newline
        // stay visible in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const auto parsed = parse_url(text);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("invalid address ")) << parsed.error();
    }
}

TEST(SemanticVersion, ParsesTheFiveParts) {
    struct Case {
        const char* text;
        SemanticVersion expected;
    };
    // The five parts are major, minor, patch, pre-release and build metadata, and the last row is
    // 2^64-1, the largest major that fits.
    const Case cases[] = {
        {"0.1.0", {0, 1, 0, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.2.3-rc.1", {1, 2, 3, "rc.1", ""}},
        {"1.2.3+build.05", {1, 2, 3, "", "build.05"}},
        {"1.2.3-alpha-2.0+exp.sha.5114f85", {1, 2, 3, "alpha-2.0", "exp.sha.5114f85"}},
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_semantic_version(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(SemanticVersion, RefusesMalformedText) {
    // Leading zeros are refused in the three numbers and in a numeric pre-release identifier
    // ("01"), yet the build metadata "05" above is accepted. Empty parts, "_", surrounding spaces
    // or signs, and 2^64, one past the largest number, are refused too.
    for (const char* text :
         {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.b.c", "1..3", "1.2.3-", "1.2.3+",
          "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "-1.2.3", " 1.2.3", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("invalid version ")) << parsed.error();
    }
}

TEST(AppSettings, HoldsTheProgramsValues) {
    const AppSettings settings = make_app_settings();
    EXPECT_EQ(settings.product_name, "도르미");
    EXPECT_EQ(settings.version, "0.1.0");
    // Schema, main binary name and tray icon are all left unset.
    EXPECT_FALSE(settings.schema || settings.main_binary_name || settings.tray_icon);
    ASSERT_EQ(settings.windows.size(), 1u);
    EXPECT_EQ(settings.windows.front().label, "main");
    EXPECT_TRUE(settings.global_script_api);
    EXPECT_TRUE(settings.plugins.empty());

    EXPECT_EQ(settings.dev_server_url.scheme, "http");
    EXPECT_EQ(settings.dev_server_url.host, "localhost");
    EXPECT_EQ(settings.dev_server_url.port, std::optional<std::uint16_t>(1420));
    EXPECT_EQ(settings.dev_server_url.path, "/");

    // A folder, not an address: windows then load their app paths from the embedded page.
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(settings.frontend_dir));
    EXPECT_EQ(std::get<std::filesystem::path>(settings.frontend_dir), std::filesystem::path("../frontend"));

    // The icon list is compared in order, so reordering it fails.
    EXPECT_EQ(settings.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppSettings, IdentifierIsAn18CharacterReverseDomainName) {
    const std::string id = make_app_settings().identifier;
    // Exactly 18 characters. At least two dots, with no dot at either end and no "..", means three
    // or more non-empty labels.
    EXPECT_EQ(id.size(), 18u);
    // It names a folder on disk, so only lower-case letters, digits, "-" and non-empty labels.
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-."), std::string::npos) << id;
    EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2);
    EXPECT_NE(id.front(), '.');
    EXPECT_NE(id.back(), '.');
    EXPECT_EQ(id.find(".."), std::string::npos);
}

TEST(AppSettings, EverySecurityEntryIsInactive) {
    // Every entry is off or empty. keep_policy must hold the bool alternative set to false, not
    // another kind of value.
    const SecuritySettings security = make_app_settings().security;
    EXPECT_FALSE(security.csp);
    EXPECT_FALSE(security.dev_csp);
    EXPECT_FALSE(security.freeze_prototype);
    ASSERT_TRUE(std::holds_alternative<bool>(security.keep_policy));
    EXPECT_FALSE(std::get<bool>(security.keep_policy));
    EXPECT_FALSE(security.asset_protocol.enabled);
    EXPECT_TRUE(security.asset_protocol.allowed_paths.empty());
    EXPECT_FALSE(security.isolation_dir);
    EXPECT_TRUE(security.capabilities.empty());
    EXPECT_FALSE(security.headers);
}

TEST(PackageIdentity, IsTheProductAtVersion010) {
    const PackageIdentity identity = make_package_identity();
    EXPECT_EQ(identity.name, "도르미");
    // This is the parsed form, so pre-release and build are empty strings, unlike the plain text
    // "0.1.0" held in AppSettings.
    EXPECT_EQ(identity.version, (SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(identity.authors, "");
    EXPECT_EQ(identity.description, "");
    EXPECT_EQ(identity.package_name, "dorumi");
}

TEST(WindowDefinition, ShellDefaultsThatThePageDependsOn) {
    // A default-constructed definition is the baseline that the window options tests count every
    // change against.
    const WindowDefinition window;
    EXPECT_EQ(window.label, "main");
    EXPECT_TRUE(window.create);
    EXPECT_EQ(window.url, WindowUrl::app("index.html"));
    EXPECT_TRUE(window.url.is_app_path());
    EXPECT_EQ(window.width, 800.0);
    EXPECT_EQ(window.height, 600.0);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.resizable);
    EXPECT_EQ(window.title, DEFAULT_WINDOW_TITLE);
    EXPECT_TRUE(window.maximizable && window.minimizable && window.closable);
    EXPECT_TRUE(window.focus && window.focusable && window.visible && window.decorations);
    EXPECT_TRUE(window.drag_drop_enabled && window.shadow && window.allow_link_preview);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.skip_taskbar);
    EXPECT_FALSE(window.always_on_top || window.always_on_bottom || window.visible_on_all_workspaces);
    EXPECT_FALSE(window.content_protected || window.incognito || window.zoom_hotkeys_enabled);
    EXPECT_FALSE(window.use_https_scheme || window.javascript_disabled || window.browser_extensions_enabled);
    EXPECT_FALSE(window.x || window.y || window.min_width || window.max_height || window.parent);
    EXPECT_FALSE(window.user_agent || window.proxy_url || window.devtools || window.data_directory);
    EXPECT_EQ(window.title_bar_style, TitleBarStyle::visible);
    EXPECT_EQ(window.scroll_bar_style, ScrollBarStyle::default_style);
}

TEST(WindowDefinition, MainWindowChangesExactlyTheFiveChoices) {
    // Only title, width, height, center and resizable are set on the program's one window.
    const WindowDefinition window = make_app_settings().windows.front();
    EXPECT_EQ(window.title, "도르미");
    EXPECT_EQ(window.width, 400.0);
    EXPECT_EQ(window.height, 640.0);
    EXPECT_TRUE(window.center);
    EXPECT_FALSE(window.resizable);

    WindowDefinition expected;
    expected.title = "도르미";
    expected.width = 400.0;
    expected.height = 640.0;
    expected.center = true;
    expected.resizable = false;
    // Whole-struct equality catches any other field that differs.
    EXPECT_EQ(window, expected) << "an option other than the five choices differs from the shell's default";
}

}  // namespace
