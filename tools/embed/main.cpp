// dorumi-embed [--exclude PATH]... FOLDER OUTPUT
// Compresses every file of FOLDER and writes the C++ source of page_asset_table() to OUTPUT.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/embed/embed.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "dorumi-embed: %s\n", message.c_str());
    return 1;
}

platform::Expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return platform::unexpected("cannot open " + path.string());
    std::vector<std::uint8_t> bytes;
    char block[65536];
    // The comma operator reads first and then tests gcount, so the last, shorter block is still
    // appended even though that read sets failbit at end of file.
    while (in.read(block, sizeof block), in.gcount() > 0)
        bytes.insert(bytes.end(), block, block + in.gcount());
    // Only badbit counts as a read error; the eof and fail bits set by reaching the end are
    // expected.
    if (in.bad()) return platform::unexpected("cannot read " + path.string());
    return bytes;
}

// Exit code 2 marks a usage error, unlike fail's 1.
int usage() {
    std::fputs("usage: dorumi-embed [--exclude PATH]... FOLDER OUTPUT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> excluded;
    std::vector<std::string> positional;
    // Options and the two positional arguments may come in any order.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--exclude") {
            // A trailing --exclude with no PATH after it makes i equal argc.
            if (++i == argc) return usage();
            excluded.emplace_back(argv[i]);
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.size() != 2) return usage();
    const std::filesystem::path output = positional[1];

    // The files come back sorted by key, so the asset_N numbering in the generated source is the
    // same on every run.
    auto page_files = embed::collect_page_files(positional[0], excluded);
    if (!page_files) return fail(page_files.error());

    std::vector<embed::CompressedFile> compressed;
    // The first file that cannot be read or compressed ends the run before any output is written.
    for (const embed::PageFile& file : *page_files) {
        auto bytes = read_file(file.path);
        if (!bytes) return fail(bytes.error());
        auto stored = embed::compress(*bytes);
        if (!stored) return fail(file.path.string() + ": " + stored.error());
        compressed.push_back({file.key, std::move(*stored)});
    }

    // Written beside the target and renamed, so a failed run leaves no half source that looks new.
    const std::string source = embed::table_source(compressed);
    std::filesystem::path partial = output;
    // For example, OUTPUT assets.cpp is first written as assets.cpp.partial.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(source.data(), static_cast<std::streamsize>(source.size()));
        // Closing before the check makes a failed final flush show up in the stream state.
        out.close();
        if (!out) return fail("cannot write " + partial.string());
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) return fail("cannot write " + output.string() + ": " + error.message());
    return 0;
}
