/*
 * Decides app addresses and navigation from plain string checks. `is_app_address` guards both
 * `app_request_path` and `decide_navigation`, and `scheme_of` only classifies addresses that lie
 * outside the app origin.
 */
#include "shell/navigation.h"

#include <algorithm>
#include <cctype>

namespace shell {

namespace {

// Scheme names are case-insensitive; the rest of the address is not looked at here.
std::string scheme_of(std::string_view address) {
    // An empty result means "no scheme": there is no colon, the colon comes first, or a character
    // before it is not allowed in a scheme, so "http:" comes out as "http" but ":x" comes out
    // empty.
    std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(address.substr(0, colon));
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

}  // namespace

bool is_app_address(std::string_view address, std::string_view origin) {
    if (!address.starts_with(origin)) return false;
    std::string_view rest = address.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string app_address(std::string_view app_path, std::string_view origin) {
    while (app_path.starts_with('/')) app_path.remove_prefix(1);
    if (app_path == "index.html") app_path = {};
    return std::string(origin) + "/" + std::string(app_path);
}

std::string app_request_path(std::string_view address, std::string_view origin) {
    if (!is_app_address(address, origin)) return "/";
    std::string_view rest = address.substr(origin.size());
    if (rest.empty() || rest.front() != '/') return "/" + std::string(rest);
    return std::string(rest);
}

Navigation decide_navigation(std::string_view address, bool user_gesture, bool new_window,
                             std::string_view origin) {
    // An app page asked for in a new window goes nowhere, because no second window is made.
    if (is_app_address(address, origin)) return new_window ? Navigation::ignore : Navigation::stay;
    std::string scheme = scheme_of(address);
    bool web = scheme == "http" || scheme == "https" || scheme == "mailto";
    return web && user_gesture ? Navigation::open_externally : Navigation::ignore;
}

}  // namespace shell
