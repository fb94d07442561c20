#pragma once
// The page files compiled into the executable, and the interface through which the shell reads
// them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct StoredAsset {
    std::string_view key;                  // "/" + path inside the front-end folder
    std::span<const std::uint8_t> stored;  // Brotli stream
};

struct CspHash {
    enum class Kind { script, style };
    Kind kind;
    std::string_view hash;
};

struct PageCspHashes {
    std::string_view key;
    std::span<const CspHash> hashes;
};

// Only references to constant data: copying the table copies no bytes.
struct AssetTable {
    std::span<const StoredAsset> assets;
    std::span<const CspHash> global_hashes;
    std::span<const PageCspHashes> page_hashes;

    friend bool operator==(const AssetTable& a, const AssetTable& b) {
        return a.assets.data() == b.assets.data() && a.assets.size() == b.assets.size() &&
               a.global_hashes.data() == b.global_hashes.data() &&
               a.global_hashes.size() == b.global_hashes.size() &&
               a.page_hashes.data() == b.page_hashes.data() && a.page_hashes.size() == b.page_hashes.size();
    }
};

// The asset interface, in the order of its slots.
class Assets {
public:
    virtual ~Assets() = default;
    virtual void setup() = 0;
    // The decoded bytes of the entry with exactly this key; nothing for an absent key or a
    // stream that does not decode.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const = 0;
    virtual std::vector<CspHash> csp_hashes(std::string_view key) const = 0;
};

class EmbeddedAssets final : public Assets {
public:
    explicit EmbeddedAssets(AssetTable table) : table_(table) {}
    const AssetTable& table() const { return table_; }

    void setup() override;
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override;
    std::vector<CspHash> csp_hashes(std::string_view key) const override;

private:
    AssetTable table_;
};

// Decodes a whole Brotli stream; nothing when it is not a valid, complete stream.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored);

}  // namespace shell

// The program's own table, generated from frontend/ when the program is built.
shell::AssetTable page_asset_table();
