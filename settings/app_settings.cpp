/*
 * Parses semantic-version text and fills the program's settings and package identity from fixed
 * constants; texts that must parse go through fixed, which turns a parse error into a thrown
 * logic_error rather than a value.
 */
#include "settings/app_settings.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace dorumi {

namespace {

platform::Unexpected<std::string> bad_version(std::string_view text, std::string_view why) {
    return platform::unexpected("invalid version \"" + std::string(text) + "\": " + std::string(why));
}

bool is_digits(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// One dot-separated identifier list of the pre-release or build part.
bool valid_identifiers(std::string_view part, bool numeric_without_leading_zero) {
    // Splits at each dot; an empty identifier, from a leading, trailing or doubled dot, fails, so
    // "rc..1" and "rc." are rejected.
    while (true) {
        const auto dot = part.find('.');
        const std::string_view id = part.substr(0, dot);
        if (id.empty()) return false;
        for (char c : id) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        // Only the pre-release part forbids leading zeros in numeric identifiers: "rc.01" fails
        // there, but "b.01" is allowed as build metadata.
        if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id.front() == '0') return false;
        if (dot == std::string_view::npos) return true;
        part = part.substr(dot + 1);
    }
}

// The fixed texts parse by construction; should one ever be edited into something invalid, the
// start-up thread fails with the parser's text instead of running with a made-up value.
template <typename T>
T fixed(platform::Expected<T, std::string> parsed) {
    if (!parsed) throw std::logic_error(parsed.error());
    return std::move(parsed).value();
}

}  // namespace

platform::Expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    std::string_view core = text;
    SemanticVersion version;

    // Build metadata is cut off first because it may itself contain '-', as in "1.0.0+build-5";
    // only what comes before '+' is searched for the pre-release dash.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        const std::string_view build = core.substr(plus + 1);
        if (!valid_identifiers(build, false)) return bad_version(text, "bad build metadata");
        version.build = std::string(build);
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        const std::string_view pre = core.substr(dash + 1);
        if (!valid_identifiers(pre, true)) return bad_version(text, "bad pre-release part");
        version.pre_release = std::string(pre);
        core = core.substr(0, dash);
    }

    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return bad_version(text, "expected MAJOR.MINOR.PATCH");
        const std::string_view number = core.substr(0, dot);
        if (!is_digits(number)) return bad_version(text, "a version number is not a whole number");
        if (number.size() > 1 && number.front() == '0')
            return bad_version(text, "leading zero in a version number");
        std::uint64_t value = 0;
        for (char c : number) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Checks before multiplying that value * 10 + digit stays within 2^64 - 1: with value
            // 1844674407370955161, digit 5 passes and digit 6 fails.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return bad_version(text, "a version number is too large");
            }
            value = value * 10 + digit;
        }
        *fields[i] = value;
        core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
    }
    return version;
}

const std::vector<std::string>& bundle_icon_paths() {
    // Built once, on the first call, and returned by reference from then on.
    static const std::vector<std::string> paths{"icons/32x32.png", "icons/128x128.png",
                                                "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    return paths;
}

AppSettings make_app_settings() {
    AppSettings settings;
    settings.product_name = std::string(PRODUCT_NAME);
    settings.version = std::string(VERSION_TEXT);
    settings.identifier = std::string(IDENTIFIER);
    settings.windows.push_back(main_window_definition(settings.product_name));
    settings.global_script_api = true;
    // Throws if the development-server text does not parse, so the settings are never built with a
    // made-up address.
    settings.dev_server_url = fixed(parse_url(DEV_SERVER_URL_TEXT));
    settings.frontend_dir = std::filesystem::path(FRONTEND_DIR_TEXT);
    settings.bundle_icons = bundle_icon_paths();
    return settings;
}

PackageIdentity make_package_identity() {
    // Authors and description are left empty.
    return {std::string(PRODUCT_NAME), fixed(parse_semantic_version(VERSION_TEXT)), "", "",
            std::string(PACKAGE_NAME)};
}

}  // namespace dorumi
