#pragma once

#include <cstdint>
#include <span>

namespace shell {

// An RGBA image held by reference to constant data: 8 bits a channel, rows top to bottom.
struct Image {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Image& a, const Image& b) {
        return a.rgba.data() == b.rgba.data() && a.rgba.size() == b.rgba.size() && a.width == b.width &&
               a.height == b.height;
    }
};

}  // namespace shell
