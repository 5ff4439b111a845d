/*
 * Looks up and decompresses embedded assets and collects script hashes. find_asset takes the one
 * candidate slot from asset_index, confirms that the stored path matches, and Brotli-decodes the
 * entry into a buffer of its recorded size; script_hashes appends a page's own hashes to the
 * hashes of the whole table.
 */
#include "framework/assets/asset_table.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

#include "framework/assets/asset_index.hpp"

namespace fw {
namespace {

// Lets unique_ptr destroy the decoder on every return path of decode.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes the stream straight into a buffer of its recorded size. The stream must
// end exactly there: no bytes left over on either side.
std::optional<std::vector<std::uint8_t>> decode(const AssetEntry& entry) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(entry.decoded_size);
    std::size_t available_in = entry.brotli.size();
    const std::uint8_t* next_in = entry.brotli.data();
    std::size_t available_out = bytes.size();
    std::uint8_t* next_out = bytes.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // An entry longer than decoded_size runs out of output space and ends without success;
    // leftover input or unfilled output means that the stream and the recorded size disagree.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
        return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> find_asset(const AssetTable& table, std::string_view path) {
    const std::optional<std::size_t> index = asset_index(table, path);
    if (!index)
        return std::nullopt;
    const AssetEntry& entry = table.entries[*index];
    // The perfect hash sends every path to some slot, so this comparison is what catches a path
    // that the table lacks.
    if (entry.path != path)
        return std::nullopt;
    return decode(entry);
}

std::vector<std::string> script_hashes(const AssetTable& table, std::string_view html_path) {
    std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
    const auto page = std::ranges::find(table.page_hashes, html_path, &PageScriptHashes::page);
    if (page != table.page_hashes.end())
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

}  // namespace fw
