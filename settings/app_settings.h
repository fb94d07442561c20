#pragma once
// The program's settings as handed to the shell, and the application's name and version.

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.h"
#include "settings/url.h"
#include "settings/window_definition.h"

namespace dorumi {

inline constexpr std::string_view PRODUCT_NAME = "도르미";
inline constexpr std::string_view VERSION_TEXT = "0.1.0";
// Also names the web view's data folder, so it must never change between releases.
inline constexpr std::string_view IDENTIFIER = "com.dorumi.desktop";
inline constexpr std::string_view PACKAGE_NAME = "dorumi";
inline constexpr std::string_view DEV_SERVER_URL_TEXT = "http://localhost:1420/";
inline constexpr std::string_view FRONTEND_DIR_TEXT = "../frontend";

// The keep-policy switch: a plain on/off, or the list of directives left untouched.
using KeepPolicy = std::variant<bool, std::vector<std::string>>;

struct AssetProtocolSettings {
    bool enabled = false;
    std::vector<std::string> allowed_paths;

    friend bool operator==(const AssetProtocolSettings&, const AssetProtocolSettings&) = default;
};

// Every entry at its inactive value means the shell serves each page exactly as stored.
struct SecuritySettings {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    KeepPolicy keep_policy = false;
    AssetProtocolSettings asset_protocol;
    std::optional<std::filesystem::path> isolation_dir;  // unset: the plain pattern
    std::vector<std::string> capabilities;
    std::optional<std::map<std::string, std::string>> headers;

    friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

// Where the page comes from at build time: a folder whose files are embedded (and then served
// by the app scheme), or an address that windows load instead.
using FrontendSource = std::variant<std::filesystem::path, Url>;

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> schema;
    std::optional<std::string> main_binary_name;
    std::vector<WindowDefinition> windows;
    SecuritySettings security;
    std::optional<std::filesystem::path> tray_icon;
    bool global_script_api = true;

    // Build-time values the running program does not act on.
    Url dev_server_url;
    FrontendSource frontend_dir;
    std::vector<std::string> bundle_icons;

    std::map<std::string, nlohmann::json> plugins;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty: none
    std::string build;        // empty: none

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; numbers without leading zeros.
platform::Expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;

    friend bool operator==(const PackageIdentity&, const PackageIdentity&) = default;
};

// The five packaging icons, in the order the packagers take them.
const std::vector<std::string>& bundle_icon_paths();

// The program's settings, its one window included.
AppSettings make_app_settings();

PackageIdentity make_package_identity();

}  // namespace dorumi
