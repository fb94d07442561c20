// Which files of the page folder the build step takes, and under which keys.

#include "tools/embed/embed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The exclusions match only at the root, so sub/CMakeLists.txt is kept; the dot file is kept too,
// and the empty folder gives no key.
TEST(EmbedCollect, KeysAreRelativePathsInKeyOrder) {
    const fs::path root = fs::path(testing::TempDir()) / "dorumi-embed-collect";
    fs::remove_all(root);
    for (const char* name : {"b.txt", "a/c.txt", "a.txt", "CMakeLists.txt", "assets.cmake",
                             "sub/CMakeLists.txt", ".hidden", "A.txt"}) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << name;
    }
    fs::create_directories(root / "empty");

    const auto files = embed::collect_page_files(root, {"CMakeLists.txt", "assets.cmake"});
    ASSERT_TRUE(files.has_value()) << files.error();
    std::vector<std::string> keys;
    for (const auto& file : *files) {
        keys.push_back(file.key);
        // A key is the path below root with a leading "/", so dropping that slash must lead back
        // to the file.
        EXPECT_EQ(file.path, root / file.key.substr(1));
    }
    // Byte order: "." (0x2E) sorts before "/" (0x2F), upper case before lower case.
    EXPECT_EQ(keys, (std::vector<std::string>{"/.hidden", "/A.txt", "/a.txt", "/a/c.txt", "/b.txt",
                                              "/sub/CMakeLists.txt"}));
    fs::remove_all(root);
}

TEST(EmbedCollect, MissingFolderIsAnError) {
    // The error text must name the missing folder.
    const auto files = embed::collect_page_files(fs::path(testing::TempDir()) / "dorumi-embed-none", {});
    ASSERT_FALSE(files.has_value());
    EXPECT_NE(files.error().find("dorumi-embed-none"), std::string::npos);
}

}  // namespace
