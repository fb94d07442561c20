/*
 * Checks the built-in permission catalogue and the access gate that uses it. The catalogue tests
 * fix its ten manifests, their permission counts, the allow-/deny- naming rule and which
 * permissions each default set names. The gate tests build an AccessAuthority from that catalogue
 * and a GrantSet, then ask refusal about a command name and a call site. With no grants, only
 * names beginning with "plugin:" are refused. With grants and an app manifest, the window, the
 * origin, denials and the shell's own names all decide the answer. A refusal is the text from
 * not_allowed, and nullopt lets the call through.
 */
#include "shell/access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using shell::AccessAuthority;
using shell::CallSite;
using shell::Grant;
using shell::GrantOrigin;
using shell::GrantSet;
using shell::PermissionCatalogue;

// The exact refusal text; the tests compare whole strings, so the wording matters as much as the
// outcome.
std::string not_allowed(const std::string& name) {
    return "Command " + name + " not allowed by ACL";
}

struct ManifestExpectation {
    const char* name;
    std::size_t permissions;
    std::size_t default_members;
};

// Listed in byte order, the order the catalogue yields them; "core" comes first because a prefix
// sorts before its longer forms. Each permission count is even, one allow and one deny per
// command: core:app has 28 permissions for 14 commands.
constexpr ManifestExpectation expected_manifests[] = {
    {"core", 0, 9},          {"core:app", 28, 7},      {"core:event", 8, 4},     {"core:image", 10, 5},
    {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 22, 11},
    {"core:webview", 36, 4}, {"core:window", 152, 26},
};

TEST(PermissionCatalogue, HasTheTenManifestsInByteOrderWithTheirCounts) {
    const PermissionCatalogue catalogue = shell::builtin_permission_catalogue();
    // Checked with ASSERT first, so the loop below can advance the catalogue iterator once per
    // expected entry without running past its end.
    ASSERT_EQ(catalogue.size(), std::size(expected_manifests));

    std::size_t total = 0;
    auto it = catalogue.begin();
    for (const auto& expected : expected_manifests) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(it->first, expected.name);
        EXPECT_EQ(it->second.permissions.size(), expected.permissions);
        EXPECT_EQ(it->second.default_set.permissions.size(), expected.default_members);
        total += it->second.permissions.size();
        ++it;
    }
    // The sum of the counts above: 0+28+8+10+44+16+2+22+36+152 = 318.
    EXPECT_EQ(total, 318u);
}

TEST(PermissionCatalogue, EveryCommandHasAnAllowAndADenyNamedByTheRule) {
    for (const auto& [manifest_name, manifest] : shell::builtin_permission_catalogue()) {
        SCOPED_TRACE(manifest_name);
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());

        std::vector<std::string> allowed;
        std::vector<std::string> denied;
        for (const auto& [key, permission] : manifest.permissions) {
            SCOPED_TRACE(key);
            EXPECT_EQ(permission.identifier, key);
            EXPECT_FALSE(permission.description || permission.scope_allow || permission.scope_deny ||
                         permission.platforms || permission.version);

            const bool allow = key.starts_with("allow-");
            ASSERT_TRUE(allow || key.starts_with("deny-"));
            const auto& commands = allow ? permission.commands_allow : permission.commands_deny;
            const auto& other = allow ? permission.commands_deny : permission.commands_allow;
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE(other.empty());

            const std::string& command = commands.front();
            // Command names hold only lower-case letters, digits and underscores, so replacing
            // each underscore with a hyphen yields the key: a command a_b needs allow-a-b and
            // deny-a-b.
            EXPECT_EQ(command.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
            std::string suffix = command;
            std::replace(suffix.begin(), suffix.end(), '_', '-');
            EXPECT_EQ(key, (allow ? "allow-" : "deny-") + suffix);
            (allow ? allowed : denied).push_back(command);
        }
        // Equal lists mean each command named by an allow- key is named by a deny- key too, in the
        // same walk order, and the other way round.
        EXPECT_EQ(allowed, denied) << "each command needs both an allow- and a deny- permission";
    }
}

TEST(PermissionCatalogue, DefaultSetsNameTheirOwnAllowPermissions) {
    const PermissionCatalogue catalogue = shell::builtin_permission_catalogue();
    for (const auto& [manifest_name, manifest] : catalogue) {
        SCOPED_TRACE(manifest_name);
        const auto& set = manifest.default_set;
        EXPECT_EQ(set.identifier, "default");
        EXPECT_EQ(set.description, "");
        // Sorted with no equal neighbours means every member appears once.
        EXPECT_TRUE(std::is_sorted(set.permissions.begin(), set.permissions.end()));
        EXPECT_EQ(std::adjacent_find(set.permissions.begin(), set.permissions.end()), set.permissions.end());
        for (const std::string& member : set.permissions) {
            if (manifest_name == "core") {
                // The core set gathers the other manifests' default sets.
                ASSERT_TRUE(member.ends_with(":default")) << member;
                // Drops the 8-byte ":default" suffix, so "core:app:default" must name the manifest
                // "core:app".
                EXPECT_TRUE(catalogue.contains(member.substr(0, member.size() - 8))) << member;
            } else {
                EXPECT_TRUE(member.starts_with("allow-")) << member;
                EXPECT_TRUE(manifest.permissions.contains(member)) << member;
            }
        }
    }
}

TEST(PermissionCatalogue, WindowManifestCarriesCloseAndTheTitleQueryInItsDefaults) {
    const PermissionCatalogue catalogue = shell::builtin_permission_catalogue();
    const auto& window = catalogue.at("core:window");
    EXPECT_TRUE(window.permissions.contains("allow-close"));
    EXPECT_TRUE(window.permissions.contains("deny-close"));
    const auto& defaults = window.default_set.permissions;
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), "allow-title"), defaults.end());
    // allow-close exists but stays out of this default set, while allow-title is in it.
    EXPECT_EQ(std::find(defaults.begin(), defaults.end(), "allow-close"), defaults.end());
}

TEST(AccessGate, ChannelFetchCommandIsABuiltinNameOf30Bytes) {
    // The length is pinned so the gate cases below, which add a byte, drop one or append a NUL,
    // test near misses of this exact name.
    EXPECT_EQ(shell::CHANNEL_FETCH_COMMAND.size(), 30u);
    EXPECT_TRUE(shell::is_builtin_call(shell::CHANNEL_FETCH_COMMAND));
}

struct GateCase {
    std::string name;
    bool refused;
};

TEST(AccessGate, EmptyGrantSetRefusesEveryBuiltinCallButTheShellsOwn) {
    const std::string exempt(shell::CHANNEL_FETCH_COMMAND);
    // A name counts as a built-in call only when it starts with exactly "plugin:". Case changes, a
    // semicolon, a leading blank, "plugin" alone and the empty name are all treated as the
    // program's own commands and pass. Without grants every built-in call is refused except the
    // channel fetch, which must match in full.
    const GateCase cases[] = {
        {"plugin:window|close", true},
        {"plugin:window|title", true},  // in a default set, yet no grant names that set
        {"plugin:app|version", true},
        {"plugin:", true},
        {"plugin:nothing", true},
        {"plugin:nothing|at_all", true},
        {exempt + "x", true},
        {exempt.substr(0, exempt.size() - 1), true},
        {exempt + std::string(1, '\0'), true},  // compared by length too, not as a C string
        {exempt, false},
        {"plugin", false},
        {"", false},
        {"PLUGIN:x", false},
        {"Plugin:window|close", false},
        {"plugin;window|close", false},
        {" plugin:window|close", false},
        {"get_current_timeout", false},
        {"set_monitor_timeout", false},
    };

    // No grants and no app manifest, so the program's own command names pass unchecked.
    const AccessAuthority authority(shell::builtin_permission_catalogue(), GrantSet{});
    const CallSite elsewhere{"other", "other", false, "https://example.invalid"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        // No name resolves to any grant here, whatever refusal answers.
        EXPECT_FALSE(authority.resolve_access(c.name).has_value());
        // The answer must not depend on the caller: a default site and a remote, non-local site in
        // another window give the same result.
        for (const CallSite& site : {CallSite{}, elsewhere}) {
            const std::optional<std::string> refusal = authority.refusal(c.name, site);
            if (c.refused) {
                EXPECT_EQ(refusal, not_allowed(c.name));
            } else {
                EXPECT_EQ(refusal, std::nullopt);
            }
        }
    }
}

// With grants present the gate follows them; the program itself has none, but a shell that
// ignored its grants would be wrong for every other program.
TEST(AccessGate, FollowsGrantsDenialsAndTheAppManifestFlag) {
    GrantSet grants;
    // The first Grant field lists window labels, with "*" for any, and the third is the origin. An
    // empty origin does not match remote calls, as the close case from remote_a shows.
    grants.grants_by_command["plugin:window|close"] = {Grant{{"main"}, {}, {}, std::nullopt}};
    grants.grants_by_command["plugin:window|title"] = {
        Grant{{"*"}, {}, {GrantOrigin::Kind::remote, {"https://a.test"}}, {}}};
    grants.grants_by_command["plugin:window|hide"] = {Grant{{"*"}, {}, {}, {}}};
    // Both a grant and a denial name hide, to show which of the two decides.
    grants.denials_by_command["plugin:window|hide"] = {Grant{{"*"}, {}, {}, {}}};
    grants.grants_by_command["get_current_timeout"] = {Grant{{"main"}, {}, {}, {}}};
    // With an app manifest, the program's own names such as get_current_timeout go through the
    // grants as well instead of passing unchecked.
    grants.has_app_manifest = true;
    const AccessAuthority authority(shell::builtin_permission_catalogue(), grants);

    // A default CallSite is a local call from the main window, the window the close grant names.
    const CallSite main_local{};
    const CallSite other_local{"other", "other", true, ""};
    const CallSite remote_a{"main", "main", false, "https://a.test"};
    const CallSite remote_b{"main", "main", false, "https://b.test"};

    struct Case {
        const char* name;
        CallSite site;
        bool refused;
    };
    const Case cases[] = {
        {"plugin:window|close", main_local, false},
        {"plugin:window|close", other_local, true},
        {"plugin:window|close", remote_a, true},
        {"plugin:window|title", remote_a, false},
        {"plugin:window|title", remote_b, true},
        {"plugin:window|title", main_local, true},
        {"plugin:window|hide", main_local, true},  // a denial wins over any grant
        {"get_current_timeout", main_local, false},
        {"get_current_timeout", other_local, true},
        {"set_monitor_timeout", main_local, true},  // with an app manifest, own names are tested too
        {"plugin:core|fetch_channel_data", other_local, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::string(c.site.window));
        EXPECT_EQ(authority.refusal(c.name, c.site).has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(authority.refusal(c.name, c.site), not_allowed(c.name));
        }
    }
    // resolve_access with a call site returns the matching grants; here the close grant for main
    // is the only one.
    EXPECT_EQ(authority.resolve_access("plugin:window|close", main_local)->size(), 1u);
}

}  // namespace
