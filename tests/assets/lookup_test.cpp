// The decoder, the table's four operations and the app scheme's lookup, over small tables that
// the tests compress themselves, so that no case depends on the page's content.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"
#include "shell/scheme.h"

namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Compresses at the highest quality with a 22-bit window. The buffer starts at the encoder's
// worst-case size and is cut to the bytes written, and a failed encode fails the calling test.
Bytes compress(const Bytes& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    Bytes stored(size);
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_DEFAULT_MODE, data.size(), data.data(),
                                      &size, stored.data()));
    stored.resize(size);
    return stored;
}

// Bytes from a fixed generator that Brotli cannot shrink: their stream spans several input blocks.
Bytes noise(std::size_t size) {
    Bytes data(size);
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        // A linear congruential step with a fixed seed, so every run gets the same bytes; the top
        // byte is kept because the low bits of such a generator repeat in short cycles.
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

// The page stored without compression: its first byte sets a bit that Brotli reserves.
const Bytes not_brotli = bytes_of("<!doctype html><p>plain</p>");

// Owns the keys and streams that a table refers to.
class FixtureTable {
public:
    // assets_ is built from entries_ only after entries_ is final, so each record can refer to
    // strings and vectors that no longer move. Copying is deleted because a copy's records would
    // still point into the original.
    FixtureTable(std::vector<std::pair<std::string, Bytes>> entries) : entries_(std::move(entries)) {
        for (const auto& [key, stored] : entries_) assets_.push_back({key, stored});
    }
    FixtureTable(const FixtureTable&) = delete;
    FixtureTable& operator=(const FixtureTable&) = delete;

    // No global or page hashes; the table is usable only while this fixture lives.
    shell::AssetTable table() const { return {assets_, {}, {}}; }
    const Bytes& stored(std::size_t i) const { return entries_[i].second; }

private:
    std::vector<std::pair<std::string, Bytes>> entries_;
    std::vector<shell::StoredAsset> assets_;
};

TEST(DecodeBrotli, RoundTrips) {
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"short text", bytes_of("<!doctype html>\n<p>도르미</p>\n")},
        {"output far larger than the stream", Bytes(100'000, 'a')},
        {"stream longer than one input block", noise(20'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case, the empty input included, must give back exactly the bytes it started from.
        const Bytes stored = compress(c.data);
        const auto decoded = shell::decode_brotli(stored);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.data);
    }
}

TEST(DecodeBrotli, GivesNothingForABrokenStream) {
    const Bytes text = compress(bytes_of("<!doctype html><p>some page</p>"));
    const Bytes long_stream = compress(noise(20'000));
    // Guarantees the long stream reaches well past the 6000-byte cut, so that case truly ends
    // mid-stream.
    ASSERT_GT(long_stream.size(), 8192u);

    const struct {
        const char* name;
        Bytes stored;
    } cases[] = {
        {"no bytes", {}},
        {"not compressed", not_brotli},
        {"reserved window size", {0x11, 0x00}},
        {"last byte missing", Bytes(text.begin(), text.end() - 1)},
        {"cut inside the second input block", Bytes(long_stream.begin(), long_stream.begin() + 6000)},
        {"bytes after the end of the stream",
         [&] {
             Bytes extended = text;
             extended.push_back(0);
             return extended;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every broken stream, whether cut short, padded with trailing bytes or not Brotli at all,
        // must give no value rather than partial output.
        EXPECT_FALSE(shell::decode_brotli(c.stored).has_value());
    }
}

// get does no normalising: case, a missing leading slash or extension, a trailing slash, a folder
// prefix and the empty key all miss. A present key whose stream does not decode also gives
// nothing.
TEST(EmbeddedAssets, LookupMatchesTheKeyExactly) {
    const FixtureTable fixture({
        {"/index.html", compress(bytes_of("home"))},
        {"/broken.html", not_brotli},
        {"/a/b.txt", compress(bytes_of("nested"))},
    });
    const shell::EmbeddedAssets assets(fixture.table());

    const struct {
        std::string_view key;
        std::optional<std::string> decoded;
    } cases[] = {
        {"/index.html", "home"},      {"/a/b.txt", "nested"},   {"/INDEX.HTML", std::nullopt},
        {"index.html", std::nullopt}, {"/index", std::nullopt}, {"/index.html/", std::nullopt},
        {"/a", std::nullopt},         {"", std::nullopt},       {"/broken.html", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto found = assets.get(c.key);
        // Presence must agree before the bytes are compared, so a wrong hit or miss stops that
        // case.
        ASSERT_EQ(found.has_value(), c.decoded.has_value());
        if (found) {
            EXPECT_EQ(*found, bytes_of(*c.decoded));
        }
    }
}

TEST(EmbeddedAssets, ListingGivesTheStoredBytesInStoredOrder) {
    const FixtureTable fixture({
        {"/z.html", compress(bytes_of("z"))},
        {"/a.html", compress(bytes_of("a"))},
        {"/m.css", not_brotli},
    });
    // The stored order is kept rather than sorted, and the entry that does not decode is still
    // listed with its bytes.
    const auto entries = shell::EmbeddedAssets(fixture.table()).list();
    ASSERT_EQ(entries.size(), 3u);
    const char* keys[] = {"/z.html", "/a.html", "/m.css"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, keys[i]);
        // The listing refers to the table's own bytes, compressed, rather than copying them.
        EXPECT_EQ(entries[i].second.data(), fixture.stored(i).data());
        EXPECT_EQ(entries[i].second.size(), fixture.stored(i).size());
    }
}

// A page's own hashes come first in stored order, then the global ones; a page with no entry of
// its own gets only the global ones.
TEST(EmbeddedAssets, HashesAreThePagesOwnThenTheGlobalOnes) {
    using Kind = shell::CspHash::Kind;
    const shell::CspHash global[] = {{Kind::style, "g"}};
    const shell::CspHash own[] = {{Kind::script, "p1"}, {Kind::style, "p2"}};
    const shell::PageCspHashes pages[] = {{"/index.html", own}};

    const auto texts = [](const std::vector<shell::CspHash>& hashes) {
        std::vector<std::string_view> out;
        for (const auto& hash : hashes) out.push_back(hash.hash);
        return out;
    };
    // This table has no assets, so hashes are found by key whether or not a file exists under it.
    const shell::EmbeddedAssets with_hashes(shell::AssetTable{{}, global, pages});
    EXPECT_EQ(texts(with_hashes.csp_hashes("/index.html")), (std::vector<std::string_view>{"p1", "p2", "g"}));
    EXPECT_EQ(texts(with_hashes.csp_hashes("/other.html")), (std::vector<std::string_view>{"g"}));

    const FixtureTable fixture({{"/index.html", compress(bytes_of("home"))}});
    // A table built without hashes gives an empty list even for a present page.
    EXPECT_TRUE(shell::EmbeddedAssets(fixture.table()).csp_hashes("/index.html").empty());
}

// The cases fix this order: cut at the first ? or #, drop one trailing /, map what is left empty
// or a lone / to /index.html, percent-decode, and make the key start with /. So "/a%3Fb" keeps its
// ?, and "%2Findex.html" gains no second slash.
TEST(AssetKey, FromRequestPath) {
    const struct {
        std::string_view path;
        std::string_view key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"//", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"/index.html//", "/index.html/"},
        {"/INDEX.HTML", "/INDEX.HTML"},
        {"/index", "/index"},
        {"/docs/", "/docs"},
        {"/docs/page.html", "/docs/page.html"},
        {"index.html", "/index.html"},
        // Query and fragment end the path, whichever comes first.
        {"/index.html?x=1", "/index.html"},
        {"/index.html#top", "/index.html"},
        {"/a#b?c", "/a"},
        {"/a?b#c", "/a"},
        {"/?x=1", "/index.html"},
        {"/docs/?x=1", "/docs"},
        // Percent-decoding comes after the cut and after the trailing "/" is dropped.
        {"/index%2Ehtml", "/index.html"},
        {"/index%2ehtml", "/index.html"},
        {"/a%3Fb", "/a?b"},
        {"/a%23b", "/a#b"},
        {"/a%2F", "/a/"},
        {"/%2F", "//"},
        {"%2Findex.html", "/index.html"},
        {"/a%20b", "/a b"},
        {"/100%", "/100%"},
        {"/%zz", "/%zz"},
        {"/%4", "/%4"},
        {"/%%41", "/%A"},
        // Decoded bytes are read as UTF-8; each broken sequence becomes one U+FFFD.
        {"/%EB%8F%84%EB%A5%B4%EB%AF%B8", "/도르미"},
        {"/도르미", "/도르미"},
        {"/%F0%9F%98%80", "/\xF0\x9F\x98\x80"},
        {"/%FF", "/\uFFFD"},
        {"/\xFF", "/\uFFFD"},
        {"/%C3", "/\uFFFD"},
        {"/%C3%28", "/\uFFFD("},
        {"/%E2%82x", "/\uFFFDx"},
        {"/%E2%82%E2%82%AC", "/\uFFFD€"},
        {"/%80%BF", "/\uFFFD\uFFFD"},
        {"/%C0%AF", "/\uFFFD\uFFFD"},
        {"/%E0%80%80", "/\uFFFD\uFFFD\uFFFD"},
        {"/%F0%8F%BF%BF", "/\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"/%ED%A0%80", "/\uFFFD\uFFFD\uFFFD"},
        {"/%F4%90%80%80", "/\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"/a%00b", std::string_view("/a\0b", 4)},
    };
    // A % not followed by two hexadecimal digits stays as it is and decoding resumes at the next
    // byte, so "/%%41" gives "/%A".
    for (const auto& c : cases) {
        EXPECT_EQ(shell::asset_key_for_path(c.path), c.key) << "path: " << c.path;
    }
}

// The fixture is declared before assets, so it is built first and outlives the lookups that refer
// to its storage. Its entries cover a nested index, upper-case HTML, a non-HTML file, a page after
// leading white space, non-UTF-8 HTML and a stream that does not decode.
class AppScheme : public testing::Test {
protected:
    FixtureTable fixture{{
        {"/index.html", compress(bytes_of("<!doctype html><p>home</p>"))},
        {"/about.html", compress(bytes_of("<!DOCTYPE HTML>\n<p>about</p>"))},
        {"/docs/index.html", compress(bytes_of("<html><p>docs</p></html>"))},
        {"/style.css", compress(bytes_of("p { color: gold; }"))},
        {"/data.bin", compress(bytes_of("\xFF\x00\x01"sv))},
        {"/note.txt", compress(bytes_of("\t<!doctype html>"))},
        {"/latin1.html", compress(bytes_of("<!doctype html>caf\xE9"))},
        {"/bad.html", not_brotli},
    }};
    shell::EmbeddedAssets assets{fixture.table()};
};

// Lookups run in this order: the key, the key plus ".html", the key plus "/index.html", then
// /index.html. A stream that does not decode counts as a miss, so "/bad" skips "/bad.html" and
// falls back to the page.
TEST_F(AppScheme, EachRequestGetsTheFirstLookupThatGivesBytes) {
    const struct {
        std::string_view path;
        std::string_view served;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"/index.html?x=1", "/index.html"},
        {"/index.html#top", "/index.html"},
        {"/index%2Ehtml", "/index.html"},
        {"/index", "/index.html"},       // key + ".html"
        {"/about", "/about.html"},       // key + ".html"
        {"/about/", "/about.html"},      // key + ".html"
        {"/docs", "/docs/index.html"},   // key + "/index.html"
        {"/docs/", "/docs/index.html"},  // key + "/index.html"
        {"/style.css", "/style.css"},
        {"/INDEX.HTML", "/index.html"},  // keys are case-sensitive: only the last lookup hits
        {"/no/such/file", "/index.html"},
        {"/bad", "/index.html"},  // a stream that does not decode counts as absent
        {"/bad.html", "/index.html"},
        {"/%FF", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = shell::serve_app_request(assets, c.path);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->key, c.served);
        // The body must be the whole decoded file of the key that was served.
        EXPECT_EQ(response->body, assets.get(c.served).value());
    }
}

// Content opening with a doctype or an html tag, in upper or lower case and after leading white
// space, is text/html even under a .txt key; otherwise the key's extension decides.
TEST_F(AppScheme, ContentTypeComesFromTheContentThenTheKey) {
    const struct {
        std::string_view path;
        std::string_view type;
    } cases[] = {
        {"/", "text/html"},         {"/about", "text/html"},    {"/docs/", "text/html"},
        {"/style.css", "text/css"}, {"/note.txt", "text/html"}, {"/data.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = shell::serve_app_request(assets, c.path);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->content_type, c.type);
    }
}

TEST_F(AppScheme, PagesAreHandedOnAsUtf8AndOtherFilesAsStored) {
    const auto page = shell::serve_app_request(assets, "/latin1.html");
    ASSERT_TRUE(page.has_value());
    // The Latin-1 byte after "caf" is not valid UTF-8 and becomes one U+FFFD, while the data file
    // keeps its 0xFF and NUL bytes unchanged.
    EXPECT_EQ(page->body, bytes_of("<!doctype html>caf\uFFFD"));

    const auto data = shell::serve_app_request(assets, "/data.bin");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->body, bytes_of("\xFF\x00\x01"sv));
}

// When /index.html cannot be decoded, the last fallback misses too, so a miss gives no response at
// all, while a file that exists is still served.
TEST(AppSchemeWithoutPage, GivesNothingWhenEveryLookupMisses) {
    const FixtureTable fixture({
        {"/style.css", compress(bytes_of("p {}"))},
        {"/index.html", not_brotli},
    });
    const shell::EmbeddedAssets assets(fixture.table());
    EXPECT_FALSE(shell::serve_app_request(assets, "/").has_value());
    EXPECT_FALSE(shell::serve_app_request(assets, "/missing").has_value());
    EXPECT_TRUE(shell::serve_app_request(assets, "/style.css").has_value());
}

}  // namespace
