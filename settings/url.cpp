/*
 * Parses an absolute address into scheme, host, port, path, query and fragment by stripping each
 * part off a shrinking view, and writes a Url back out as text.
 */
#include "settings/url.h"

#include <cctype>

namespace dorumi {

namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

platform::Unexpected<std::string> fail(std::string_view text, std::string_view why) {
    return platform::unexpected("invalid address \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

platform::Expected<Url, std::string> parse_url(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass, so UTF-8 in a path or query is kept as it is.
        if (byte <= 0x20 || byte == 0x7f) return fail(text, "contains a space or a control character");
    }
    const auto colon = text.find("://");
    // A scheme needs "://", so "mailto:x" fails.
    if (colon == std::string_view::npos || colon == 0) return fail(text, "no scheme");
    const std::string_view scheme = text.substr(0, colon);
    // The scheme must begin with a letter, followed by letters, digits, '+', '-' or '.'; it is
    // stored in lower case, as is the host.
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return fail(text, "bad scheme");
    for (char c : scheme) {
        if (!is_scheme_char(c)) return fail(text, "bad scheme");
    }

    std::string_view rest = text.substr(colon + 3);
    // The authority runs to the first '/', '?' or '#', or to the end of the text.
    const auto authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) return fail(text, "user information is not supported");

    Url url;
    url.scheme = lower(scheme);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return fail(text, "unclosed IPv6 host");
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail(text, "bad host");
            port = after.substr(1);
            if (port.empty()) return fail(text, "empty port");
        }
    } else if (const auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
        if (port.empty()) return fail(text, "empty port");
    }
    if (host.empty() || host == "[]") return fail(text, "no host");
    // An unbracketed host may hold no colon, so "a:b:80" fails because its host would be "a:b".
    if (host.front() != '[' && host.find(':') != std::string_view::npos) return fail(text, "bad host");
    url.host = lower(host);

    if (!port.empty()) {
        // A limit of five digits keeps the running value far below the unsigned limit before the
        // range check; "65536" passes this test and then fails against 65535.
        if (port.size() > 5) return fail(text, "port out of range");
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return fail(text, "port is not a number");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 65535) return fail(text, "port out of range");
        url.port = static_cast<std::uint16_t>(value);
    }

    // The fragment is cut first, so a '?' after '#' belongs to the fragment, not to a query.
    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const auto question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path = rest.empty() ? "/" : std::string(rest);
    return url;
}

std::string to_string(const Url& url) {
    std::string out = url.scheme + "://" + url.host;
    // The port is written only when the text named one; no scheme default is added.
    if (url.port) out += ":" + std::to_string(*url.port);
    out += url.path;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

}  // namespace dorumi
