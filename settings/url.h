#pragma once
// A parsed absolute address ("scheme://host[:port]/path[?query][#fragment]").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace dorumi {

struct Url {
    std::string scheme;                 // lower case, without ":"
    std::string host;                   // lower case; an IPv6 host keeps its brackets
    std::optional<std::uint16_t> port;  // absent when the address names none
    std::string path = "/";             // always begins with "/"
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    friend bool operator==(const Url&, const Url&) = default;
};

// Accepts only absolute addresses with a host; the error text says what is wrong.
platform::Expected<Url, std::string> parse_url(std::string_view text);

// The address written back out; parse_url(to_string(u)) gives u again.
std::string to_string(const Url& url);

}  // namespace dorumi
