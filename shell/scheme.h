#pragma once
// Answers a request to the app scheme from the page files. No GTK here: the window layer only
// hands over the request path and passes the response on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace shell {

// The asset key a request path asks for ("/" -> "/index.html").
std::string asset_key_for_path(std::string_view request_path);

struct SchemeResponse {
    std::string key;           // the key that was served
    std::string content_type;  // "text/html" for the page
    std::vector<std::uint8_t> body;
};

// Tries the key, key + ".html", key + "/index.html", then "/index.html"; nothing when all miss.
std::optional<SchemeResponse> serve_app_request(const Assets& assets, std::string_view request_path);

}  // namespace shell
