// The committed icon files, read the way an outside program reads them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/window_icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Directory set by the build through DORUMI_SETTINGS_DIR; every file path below is relative to it.
const std::filesystem::path settings_dir = DORUMI_SETTINGS_DIR;

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Big-endian, as PNG and ICNS store numbers: bytes 00 00 00 20 read as 32.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
// Little-endian, as ICO stores numbers: bytes 20 00 00 00 read as 32.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at + 3]} << 24 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 1]} << 8 |
           b[at];
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at + 1] << 8 | b[at]);
}

// chunks records chunk type names in file order, so a test can require exactly IHDR, IDAT, IEND;
// rgba holds the unfiltered pixels, 4 bytes each.
struct Png {
    std::vector<std::string> chunks;
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour_type = 0, compression = 0, filter = 0, interlace = 0;
    Bytes rgba;
};

// The PNG Paeth predictor picks whichever of left (a), up (b) and upper-left (c) is nearest to a +
// b - c, with ties going to a, then b. For a = 10, b = 20, c = 15: p = 15, the distances are 5, 5
// and 0, so c is chosen.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Enough of a PNG reader for 8-bit RGBA without interlacing; fails the test on anything else.
void read_png(const Bytes& file, Png& png) {
    static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(file.size(), 8u);
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));

    Bytes idat;
    std::size_t at = 8;
    while (at < file.size()) {
        // Each chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, so it takes 12 +
        // length bytes.
        ASSERT_LE(at + 12, file.size());
        const std::uint32_t length = be32(file, at);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string kind(file.begin() + static_cast<long>(at) + 4,
                               file.begin() + static_cast<long>(at) + 8);
        // The CRC covers the type and the data, length + 4 bytes starting after the length field.
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], length + 4));
        EXPECT_EQ(crc, be32(file, at + 8 + length)) << kind;
        const Bytes data(file.begin() + static_cast<long>(at) + 8,
                         file.begin() + static_cast<long>(at + 8 + length));
        png.chunks.push_back(kind);
        if (kind == "IHDR") {
            ASSERT_EQ(length, 13u);
            png.width = be32(data, 0);
            png.height = be32(data, 4);
            png.depth = data[8];
            png.colour_type = data[9];
            png.compression = data[10];
            png.filter = data[11];
            png.interlace = data[12];
        } else if (kind == "IDAT") {
            // Image data may be split across several IDAT chunks; the pieces are joined into one
            // zlib stream.
            idat.insert(idat.end(), data.begin(), data.end());
        }
        at += 12 + length;
    }
    // ASSERT only leaves read_png, so callers must check HasFatalFailure before using png.
    ASSERT_EQ(png.depth, 8);
    ASSERT_EQ(png.colour_type, 6);
    ASSERT_EQ(png.interlace, 0);

    const std::size_t stride = std::size_t{png.width} * 4;
    // Every row starts with one filter-type byte, so the inflated size must be exactly (stride +
    // 1) × height: 129 × 32 = 4128 bytes for the 32-pixel icon.
    Bytes raw((stride + 1) * png.height);
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(raw_size, raw.size());

    png.rgba.assign(stride * png.height, 0);
    for (std::size_t y = 0; y < png.height; ++y) {
        const std::uint8_t kind = raw[y * (stride + 1)];
        ASSERT_LE(kind, 4) << "row " << y;
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &png.rgba[y * stride];
        const std::uint8_t* up = y ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel of the pixel to the left, b the byte above and c the byte
            // above-left; outside the image each counts as 0. up points into rows already
            // unfiltered, which the filters rely on.
            const int a = i >= 4 ? out[i - 4] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= 4 ? up[i - 4] : 0;
            // Filter types 0 to 4 are none, sub, up, average (rounded down) and Paeth.
            const int predictor = kind == 0   ? 0
                                  : kind == 1 ? a
                                  : kind == 2 ? b
                                  : kind == 3 ? (a + b) / 2
                                              : paeth(a, b, c);
            // The narrowing cast takes the sum modulo 256, as PNG unfiltering needs.
            out[i] = static_cast<std::uint8_t>(in[i] + predictor);
        }
    }
}

// Bounds are inclusive; a box that starts as left = n, right = 0 stays empty until its first pixel
// is added.
struct Box {
    std::uint32_t left, right, top, bottom;  // inclusive
};

struct IconImage {
    const char* file;
    std::uint32_t size;
    // Where the stroke's light pixels reach, each side to within `slack` pixels.
    Box stroke;
    std::uint32_t slack;
    // Distinct colours in the whole picture, where the picture fixes their number (0: it does not).
    std::size_t colours;
};
// Only the 32-pixel image fixes its colour count, and the slack grows from 0 at 32 pixels to 2 at
// 256.
constexpr IconImage icon_images[] = {{"icons/32x32.png", 32, {15, 16, 22, 24}, 0, 106},
                                     {"icons/64x64.png", 64, {30, 33, 44, 49}, 1, 0},
                                     {"icons/128x128.png", 128, {60, 66, 88, 97}, 1, 0},
                                     {"icons/128x128@2x.png", 256, {119, 133, 175, 195}, 2, 0}};

using Rgb = std::array<int, 3>;
Rgb pixel(const Png& png, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &png.rgba[(std::size_t{y} * png.width + x) * 4];
    return {p[0], p[1], p[2]};
}
constexpr Rgb navy{0x1a, 0x1a, 0x2e};
constexpr Rgb violet{0x55, 0x55, 0xdd};

// Strictly between navy and violet in both red and blue, that is, a blend of the two.
bool mixture(const Rgb& p) {
    return p[0] > navy[0] && p[0] < violet[0] && p[2] > navy[2] && p[2] < violet[2];
}
// Clearly lighter than the disc: the stroke, not the fringe its anti-aliasing leaves around it.
bool light(const Rgb& p) {
    // Red of at least 0x55 + 0x20 = 0x75.
    return p[0] >= violet[0] + 0x20;
}

TEST(IconImages, ArePlainRgbaPngsOfThePicture) {
    for (const auto& image : icon_images) {
        SCOPED_TRACE(image.file);
        Png png;
        read_png(read_file(settings_dir / image.file), png);
        // read_png's fatal ASSERTs only end read_png, so the test must stop here itself.
        if (HasFatalFailure()) return;
        EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(png.width, image.size);
        EXPECT_EQ(png.height, image.size);
        EXPECT_EQ(png.compression, 0);
        EXPECT_EQ(png.filter, 0);
        for (std::size_t i = 3; i < png.rgba.size(); i += 4) ASSERT_EQ(png.rgba[i], 255) << "pixel " << i / 4;

        // For the 32-pixel image eighth = 4 and mid = 16, so the checks below read (16, 2) navy,
        // (16, 6) violet, (29, 16) navy and (25, 16) violet.
        const std::uint32_t n = image.size, eighth = n / 8, mid = n / 2;
        EXPECT_EQ(pixel(png, 0, 0), navy);
        EXPECT_EQ(pixel(png, n - 1, n - 1), navy);
        EXPECT_EQ(pixel(png, mid, mid), violet);
        // The disc reaches from one eighth to seven eighths of the side.
        EXPECT_EQ(pixel(png, mid, eighth - 2), navy);
        EXPECT_EQ(pixel(png, mid, eighth + 2), violet);
        EXPECT_EQ(pixel(png, 7 * eighth + 1, mid), navy);
        EXPECT_EQ(pixel(png, 7 * eighth - 3, mid), violet);
        // The rim is blended: navy-to-violet mixtures all round the disc, not a stepped edge.
        std::uint32_t rim = 0;
        std::set<Rgb> colours;
        // Starts empty, so the first light pixel sets all four sides.
        Box stroke{n, 0, n, 0};
        for (std::uint32_t y = 0; y < n; ++y) {
            for (std::uint32_t x = 0; x < n; ++x) {
                const Rgb p = pixel(png, x, y);
                rim += mixture(p);
                colours.insert(p);
                if (!light(p)) continue;
                stroke = {std::min(stroke.left, x), std::max(stroke.right, x), std::min(stroke.top, y),
                          std::max(stroke.bottom, y)};
            }
        }
        // The rim needs at least a quarter of the side in blended pixels, which is 8 for the
        // 32-pixel image.
        EXPECT_GE(rim, n / 4);
        // ... and blended into the navy: going out from the centre in each direction, the colour
        // passes through more than one mixture, where an anti-aliased hard edge gives one at most.
        const int side = static_cast<int>(n), steps[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& [dx, dy] : steps) {
            int fade = 0;
            // Walks from the centre to the image edge in one of the four directions; the bounds
            // check ends the walk at the first step outside.
            for (int x = side / 2, y = side / 2; x >= 0 && y >= 0 && x < side && y < side; x += dx, y += dy)
                fade += mixture(pixel(png, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
            EXPECT_GE(fade, 2) << "going " << dx << ", " << dy;
        }
        if (image.colours) {
            EXPECT_EQ(colours.size(), image.colours);
        }

        // Written as found + slack >= expected rather than found >= expected - slack, because the
        // subtraction would wrap round for unsigned values when slack exceeds expected.
        const auto near = [&image](std::uint32_t found, std::uint32_t expected) {
            return found + image.slack >= expected && found <= expected + image.slack;
        };
        EXPECT_TRUE(near(stroke.left, image.stroke.left)) << "stroke's left column " << stroke.left;
        EXPECT_TRUE(near(stroke.right, image.stroke.right)) << "stroke's right column " << stroke.right;
        EXPECT_TRUE(near(stroke.top, image.stroke.top)) << "stroke's top row " << stroke.top;
        EXPECT_TRUE(near(stroke.bottom, image.stroke.bottom)) << "stroke's bottom row " << stroke.bottom;
    }
}

TEST(IconImages, LargestShowsTheWhiteStrokeBelowTheCentreLeaningRight) {
    Png png;
    read_png(read_file(settings_dir / "icons/128x128@2x.png"), png);
    ASSERT_FALSE(HasFatalFailure());
    std::uint32_t left = 256, right = 0, top = 256, bottom = 0;
    std::uint32_t x_at_top = 0, x_at_bottom = 0;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            // Red below 200 is not counted as stroke; this cut is stricter than light().
            if (pixel(png, x, y)[0] < 200) continue;  // light: the stroke
            left = std::min(left, x), right = std::max(right, x);
            // The strict < keeps the first, leftmost pixel of the topmost row, and the >= below
            // keeps the last, rightmost pixel of the bottommost row.
            if (y < top) top = y, x_at_top = x;
            if (y >= bottom) bottom = y, x_at_bottom = x;
        }
    }
    EXPECT_GE(left, 117u);
    EXPECT_LE(right, 135u);
    EXPECT_GE(top, 173u);
    EXPECT_LE(bottom, 197u);
    EXPECT_GT(top, 128u) << "below the centre";
    // The top's leftmost pixel lies right of the bottom's rightmost one, so the stroke rises to
    // the right.
    EXPECT_GT(x_at_top, x_at_bottom) << "leaning right towards its top";
}

TEST(IconImages, SmallestDecodesToTheDefaultWindowIcon) {
    Png png;
    read_png(read_file(settings_dir / "icons/32x32.png"), png);
    ASSERT_FALSE(HasFatalFailure());
    // The 32-pixel PNG and the built-in icon must hold the same pixels byte for byte.
    ASSERT_EQ(png.rgba.size(), dorumi::DEFAULT_WINDOW_ICON.size());
    EXPECT_TRUE(std::equal(png.rgba.begin(), png.rgba.end(), dorumi::DEFAULT_WINDOW_ICON.begin()));
}

TEST(IconFiles, IcoHoldsTheFourPngs) {
    const Bytes ico = read_file(settings_dir / "icons/icon.ico");
    // A 6-byte header plus four 16-byte directory entries.
    ASSERT_GE(ico.size(), 6u + 4 * 16);
    // Reserved 0, then type 1 for an icon, then the image count.
    EXPECT_EQ(le16(ico, 0), 0);
    EXPECT_EQ(le16(ico, 2), 1);
    ASSERT_EQ(le16(ico, 4), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(icon_images[i].file);
        const std::size_t entry = 6 + 16 * i;
        // A side byte of 0 stands for 256, which one byte cannot hold.
        const std::uint32_t side = icon_images[i].size == 256 ? 0 : icon_images[i].size;
        EXPECT_EQ(ico[entry], side);
        EXPECT_EQ(ico[entry + 1], side);
        EXPECT_EQ(le16(ico, entry + 4), 1);   // planes
        EXPECT_EQ(le16(ico, entry + 6), 32);  // bits per pixel
        // Bytes 8 and 12 of an entry hold the image's length and its offset from the start of the
        // file.
        const std::uint32_t length = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        // Each entry must hold the PNG file itself, unchanged.
        EXPECT_EQ(Bytes(ico.begin() + offset, ico.begin() + offset + length),
                  read_file(settings_dir / icon_images[i].file));
    }
}

TEST(IconFiles, IcnsHoldsTheFourPngs) {
    const Bytes icns = read_file(settings_dir / "icons/icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The header's big-endian length covers the whole file.
    EXPECT_EQ(be32(icns, 4), icns.size());
    const char* types[] = {"icp5", "icp6", "ic07", "ic08"};
    std::size_t at = 8;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(types[i]);
        ASSERT_LE(at + 8, icns.size());
        EXPECT_EQ(std::string(icns.begin() + static_cast<long>(at), icns.begin() + static_cast<long>(at) + 4),
                  types[i]);
        // An element's length includes its own 8-byte type-and-length header, so its data starts
        // at at + 8 and the next element at at + length.
        const std::uint32_t length = be32(icns, at + 4);
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns.size());
        EXPECT_EQ(
            Bytes(icns.begin() + static_cast<long>(at) + 8, icns.begin() + static_cast<long>(at + length)),
            read_file(settings_dir / icon_images[i].file));
        at += length;
    }
    // No bytes may follow the fourth element.
    EXPECT_EQ(at, icns.size());
}

TEST(IconFiles, EveryBundleIconExists) {
    // Each bundle icon path from the app settings is taken relative to the settings directory.
    for (const std::string& path : dorumi::make_app_settings().bundle_icons) {
        EXPECT_TRUE(std::filesystem::is_regular_file(settings_dir / path)) << path;
    }
}

}  // namespace
