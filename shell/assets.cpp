/*
 * Decodes the Brotli-compressed page files built into the executable and serves them by key.
 * decode_brotli streams a whole input through fixed 4096-byte blocks and accepts it only when the
 * stream ends exactly at the last input byte. EmbeddedAssets searches its table linearly: get
 * decodes again on every call, list hands out the still-compressed bytes, and csp_hashes combines
 * a page's hashes with the global ones.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <new>

namespace shell {

namespace {

constexpr std::size_t block_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
    // No valid stream is shorter than one byte; an empty span may also carry no pointer at all.
    if (stored.empty()) return std::nullopt;

    // A failed decoder creation is treated as running out of memory.
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) throw std::bad_alloc();

    std::vector<std::uint8_t> decoded;
    decoded.reserve(stored.size());
    std::uint8_t out_block[block_size];
    std::size_t consumed = 0;

    for (;;) {
        // At most one block of input goes in per call; consumed is taken again from next_in
        // afterwards, because the decoder may not read everything it was offered.
        std::size_t available_in = std::min(block_size, stored.size() - consumed);
        const std::uint8_t* next_in = stored.data() + consumed;
        std::size_t available_out = block_size;
        std::uint8_t* next_out = out_block;

        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        consumed = static_cast<std::size_t>(next_in - stored.data());
        // Output from every call is kept before the result is judged, so nothing decoded ahead of
        // an error or the end of the stream is lost.
        decoded.insert(decoded.end(), out_block, next_out);

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the stored data is not what was written.
                if (consumed != stored.size()) return std::nullopt;
                return decoded;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (consumed == stored.size()) return std::nullopt;  // truncated stream
                break;
            // The output block was full: the loop runs again with an empty block and the remaining
            // input.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

void EmbeddedAssets::setup() {}

// The first entry with the key wins, and it is decoded again on each call.
std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    for (const StoredAsset& asset : table_.assets) {
        if (asset.key == key) return decode_brotli(asset.stored);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssets::list() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries;
    entries.reserve(table_.assets.size());
    for (const StoredAsset& asset : table_.assets) entries.emplace_back(asset.key, asset.stored);
    return entries;
}

// Hashes from the first page entry with the key come first, then the global ones; an unknown key
// gives only the global hashes.
std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view key) const {
    std::vector<CspHash> hashes;
    for (const PageCspHashes& page : table_.page_hashes) {
        if (page.key == key) {
            hashes.assign(page.hashes.begin(), page.hashes.end());
            break;
        }
    }
    hashes.insert(hashes.end(), table_.global_hashes.begin(), table_.global_hashes.end());
    return hashes;
}

}  // namespace shell
