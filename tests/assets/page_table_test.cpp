// The table built from frontend/ holds the page exactly as it is in the tree.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/scheme.h"

namespace {

// Reads the file at DORUMI_PAGE_FILE as raw bytes; a failed open is recorded as a test failure and
// gives an empty vector.
std::vector<std::uint8_t> page_file_bytes() {
    std::ifstream in(DORUMI_PAGE_FILE, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << DORUMI_PAGE_FILE;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored page must decode to the file byte for byte, and the root must serve it as text/html.
TEST(PageTable, PageDecodesToTheFileInTheTreeAndIsServedForTheRoot) {
    const shell::EmbeddedAssets assets(page_asset_table());
    const auto page = assets.get("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, page_file_bytes());

    const auto response = shell::serve_app_request(assets, "/");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->key, "/index.html");
    EXPECT_EQ(response->content_type, "text/html");
    EXPECT_EQ(response->body, page_file_bytes());
}

TEST(PageTable, EntriesAreSortedByKeyAndCarryNoHashes) {
    const shell::AssetTable table = page_asset_table();
    ASSERT_FALSE(table.assets.empty());
    for (std::size_t i = 0; i < table.assets.size(); ++i) {
        EXPECT_TRUE(table.assets[i].key.starts_with('/')) << table.assets[i].key;
        if (i > 0) {
            // Strictly increasing, so no key appears twice.
            EXPECT_LT(table.assets[i - 1].key, table.assets[i].key);
        }
    }
    // The generated table carries no CSP hashes, global or per page.
    EXPECT_TRUE(table.global_hashes.empty());
    EXPECT_TRUE(table.page_hashes.empty());
    EXPECT_TRUE(shell::EmbeddedAssets(table).csp_hashes("/index.html").empty());
}

TEST(PageTable, StoredStreamDeclaresA22BitWindow) {
    const shell::EmbeddedAssets assets(page_asset_table());
    for (const auto& [key, stored] : assets.list()) {
        if (key != "/index.html") continue;
        ASSERT_FALSE(stored.empty());
        // The stream opens with the window size: a set bit, then three bits n for 17 + n.
        const unsigned header = stored[0];
        ASSERT_EQ(header & 1u, 1u);
        // The three bits must hold n = 5 for a 22-bit window, the same window the lookup tests
        // pass to the encoder, so the low four bits of the first byte read 1011.
        EXPECT_EQ(17u + ((header >> 1) & 7u), 22u);
        return;
    }
    // Reached only when the listing has no /index.html entry.
    FAIL() << "no /index.html in the table";
}

}  // namespace
