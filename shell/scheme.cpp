/*
 * Maps an app request path to an asset key, then tries a fixed list of candidate keys against the
 * assets. The first one found is served. Its content type comes from sniffing the body first and
 * from the key's extension second. An HTML page is passed through lossy UTF-8 decoding, and any
 * other asset is served as its raw bytes.
 */
#include "shell/scheme.h"

#include <array>

#include "shell/text.h"

namespace shell {

namespace {

// A "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The test `i + 2 < in.size()` makes sure both digits exist, so a "%4" at the end is
        // copied as it is, while "%20" becomes a space.
        if (in[i] == '%' && i + 2 < in.size() && hex_digit_value(in[i + 1]) >= 0 && hex_digit_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// `lower` is already in lower case.
bool equals_ci(std::string_view text, std::string_view lower) {
    // Only ASCII A–Z is folded, and every other byte must match exactly.
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool ends_with_ci(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && equals_ci(text.substr(text.size() - lower.size()), lower);
}

bool looks_like_html(const std::vector<std::uint8_t>& body) {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // A UTF-8 byte order mark is skipped before the leading whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\f')) {
        text.remove_prefix(1);
    }
    for (std::string_view tag : {"<!doctype html", "<html"}) {
        // At least one byte must follow the tag, and it must be '>' or whitespace, so a body that
        // is exactly "<html", or one that starts with "<htmlx", is not taken for HTML.
        if (text.size() <= tag.size() || !equals_ci(text.substr(0, tag.size()), tag)) continue;
        const char after = text[tag.size()];
        if (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' ||
            after == '\f') {
            return true;
        }
    }
    return false;
}

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body) {
    // Sniffing comes first, so an HTML body is "text/html" whatever its key's extension.
    if (looks_like_html(body)) return "text/html";
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Type, 10> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    // The first suffix that matches wins, compared without regard to case, so "/A.PNG" is served
    // as "image/png".
    for (const Type& t : types) {
        if (ends_with_ci(key, t.extension)) return std::string(t.type);
    }
    return "application/octet-stream";
}

}  // namespace

std::string asset_key_for_path(std::string_view request_path) {
    // The query and fragment are cut off before decoding, so "%3F" in the path stays part of the
    // key. One trailing slash is also dropped, so "/docs/?a" gives "/docs".
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    // The key is always valid UTF-8. A bare "/" becomes "" here and then "/index.html" below.
    std::string decoded = decode_utf8_lossy(percent_decode(path));
    std::string_view relative = decoded;
    if (relative.starts_with('/')) relative.remove_prefix(1);
    if (relative.empty()) relative = "index.html";
    return "/" + std::string(relative);
}

std::optional<SchemeResponse> serve_app_request(const Assets& assets, std::string_view request_path) {
    const std::string key = asset_key_for_path(request_path);
    // For "/about" the candidates are "/about", "/about.html", "/about/index.html" and then
    // "/index.html". The last candidate makes any miss fall back to the root page, so nothing is
    // returned only when "/index.html" is absent too.
    for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        std::optional<std::vector<std::uint8_t>> bytes = assets.get(candidate);
        if (!bytes) continue;
        SchemeResponse response;
        // The type is taken from the candidate that was found, not from the requested key.
        response.content_type = content_type_for(candidate, *bytes);
        // This suffix test is case-sensitive, so ".htm" and ".HTML" pages are served as their raw
        // bytes.
        if (candidate.ends_with(".html")) {
            // Pages are handed on as text; a page that is valid UTF-8 passes unchanged.
            std::string text =
                decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            response.body.assign(text.begin(), text.end());
        } else {
            response.body = std::move(*bytes);
        }
        response.key = std::move(candidate);
        return response;
    }
    return std::nullopt;
}

}  // namespace shell
