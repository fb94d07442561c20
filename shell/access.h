#pragma once
// The shell's access authority: its catalogue of built-in commands, the grants a program gives
// its pages, and the gate every page call passes before it reaches the program's handler.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The one built-in call the shell's own page script makes for itself; it is never refused.
inline constexpr std::string_view CHANNEL_FETCH_COMMAND = "plugin:core|fetch_channel_data";

// Built-in commands are called as BUILTIN_PREFIX + plugin + "|" + command.
inline constexpr std::string_view BUILTIN_PREFIX = "plugin:";

// Allows or denies built-in commands, by their bare names.
struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint32_t> version;  // above 0 when present

    friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;

    friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

// What one built-in plugin offers.
struct Manifest {
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Manifest name ("core", "core:window", ...) to manifest, in byte order.
using PermissionCatalogue = std::map<std::string, Manifest>;

// The shell's own built-in commands: ten manifests, two permissions (allow-, deny-) a command.
PermissionCatalogue builtin_permission_catalogue();

// Where a grant applies. A pattern is an exact label, or "*" for any.
struct GrantOrigin {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    std::vector<std::string> remote_urls;  // exact origins, or "*" for any, when remote

    friend bool operator==(const GrantOrigin&, const GrantOrigin&) = default;
};

struct Grant {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    GrantOrigin origin;
    std::optional<std::uint64_t> scope_id;  // a key of the scope table

    friend bool operator==(const Grant&, const Grant&) = default;
};

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;

    friend bool operator==(const ScopeValues&, const ScopeValues&) = default;
};

// What a program grants its pages. Keys are full page-call names: "plugin:window|close" for a
// built-in command, the bare name for the program's own.
struct GrantSet {
    std::map<std::string, std::vector<Grant>> grants_by_command;
    std::map<std::string, std::vector<Grant>> denials_by_command;
    std::map<std::uint64_t, ScopeValues> scope_table;
    std::map<std::string, ScopeValues> shared_scope_table;  // by plugin name
    bool has_app_manifest = false;

    friend bool operator==(const GrantSet&, const GrantSet&) = default;
};

// Who makes a call. The defaults describe the program's own window and page.
struct CallSite {
    std::string_view window = "main";
    std::string_view webview = "main";
    bool local_origin = true;  // the page came from the app scheme
    std::string_view origin;   // the remote origin, when not local
};

class AccessAuthority {
public:
    AccessAuthority(PermissionCatalogue catalogue, GrantSet grants);

    // No access (nothing) or the grants that allow the call. A denial wins over every grant.
    std::optional<std::vector<Grant>> resolve_access(std::string_view full_name,
                                                     const CallSite& site = {}) const;

    // The gate: the rejection text when the call must be refused, nothing when it goes on
    // (built-in calls to the shell, the program's own to its handler).
    std::optional<std::string> refusal(std::string_view full_name, const CallSite& site = {}) const;

    bool has_app_manifest() const { return grants_.has_app_manifest; }
    const PermissionCatalogue& catalogue() const { return catalogue_; }
    const GrantSet& grants() const { return grants_; }

    friend bool operator==(const AccessAuthority&, const AccessAuthority&) = default;

private:
    // Scope values are read lazily; each cache starts empty.
    using ScopeCache = std::map<std::string, nlohmann::json>;

    PermissionCatalogue catalogue_;
    GrantSet grants_;
    std::map<std::uint64_t, ScopeCache> scope_caches_;
    ScopeCache shared_scope_cache_;
};

// True when the first 7 bytes are exactly BUILTIN_PREFIX.
bool is_builtin_call(std::string_view full_name);

}  // namespace shell
