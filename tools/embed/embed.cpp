#include "tools/embed/embed.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

namespace embed {

namespace fs = std::filesystem;

platform::Expected<std::vector<PageFile>, std::string> collect_page_files(
    const fs::path& root, const std::vector<std::string>& excluded) {
    std::error_code error;
    if (!fs::is_directory(root, error)) return platform::unexpected("not a folder: " + root.string());

    const std::set<std::string> skip(excluded.begin(), excluded.end());
    std::vector<PageFile> files;
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (skip.contains(relative)) continue;
        files.push_back({"/" + relative, it->path()});
    }
    if (error) return platform::unexpected("cannot list " + root.string() + ": " + error.message());

    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
    return files;
}

platform::Expected<std::vector<std::uint8_t>, std::string> compress(const std::vector<std::uint8_t>& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) return platform::unexpected(std::string("file too large to compress"));
    std::vector<std::uint8_t> stored(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_DEFAULT_MODE, bytes.size(), bytes.data(), &size,
                               stored.data())) {
        return platform::unexpected(std::string("compression failed"));
    }
    stored.resize(size);
    return stored;
}

namespace {

// Octal escapes of three digits cannot run on into the character after them.
std::string string_literal(std::string_view text) {
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            literal += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            literal += escape;
        }
    }
    return literal + "\"";
}

}  // namespace

std::string table_source(const std::vector<CompressedFile>& files) {
    std::string source =
        "// Generated from the page files by dorumi-embed when the program is built; do not edit.\n"
        "#include \"shell/assets.h\"\n\n"
        "namespace {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        source += "\n// " + std::to_string(files[i].stored.size()) + " bytes stored\n";
        source += "constexpr std::uint8_t asset_" + std::to_string(i) + "[] = {";
        const std::vector<std::uint8_t>& stored = files[i].stored;
        for (std::size_t j = 0; j < stored.size(); ++j) {
            char byte[6];
            std::snprintf(byte, sizeof byte, "0x%02x,", stored[j]);
            source += j % 16 == 0 ? "\n    " : " ";
            source += byte;
        }
        source += "\n};\n";
    }
    if (!files.empty()) {
        source += "\nconstexpr shell::StoredAsset assets[] = {\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            source += "    {std::string_view(" + string_literal(files[i].key) + ", " +
                      std::to_string(files[i].key.size()) + "), asset_" + std::to_string(i) + "},\n";
        }
        source += "};\n";
    }
    source += "\n}  // namespace\n\n";
    // Neither content-security hash list has entries: the program sets no policy.
    source += "shell::AssetTable page_asset_table() { return {";
    source += files.empty() ? "{}" : "assets";
    source += ", {}, {}}; }\n";
    return source;
}

}  // namespace embed
