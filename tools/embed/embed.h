#pragma once
// The build step that turns the page folder into a C++ source with the compressed page files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace embed {

struct PageFile {
    std::string key;  // "/" + path inside the folder, with forward slashes
    std::filesystem::path path;
};

// Every regular file below `root` but those whose relative paths are in `excluded`, sorted by key
// so that the stored order does not depend on the order in which the system lists a folder.
platform::Expected<std::vector<PageFile>, std::string> collect_page_files(
    const std::filesystem::path& root, const std::vector<std::string>& excluded);

struct CompressedFile {
    std::string key;
    std::vector<std::uint8_t> stored;
};

// Brotli at the highest quality with a 22-bit window.
platform::Expected<std::vector<std::uint8_t>, std::string> compress(const std::vector<std::uint8_t>& bytes);

// The C++ source that defines page_asset_table() over these files, in the given order.
std::string table_source(const std::vector<CompressedFile>& files);

}  // namespace embed
