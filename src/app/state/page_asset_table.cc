/*
 * Finds a web file by key in the embedded table and decompresses it afresh on each call, keeping
 * no decompressed copy. A lookup costs two hashes and one key comparison. The free functions at
 * the end go through one shared table, built on first use, which refers to the embedded data and
 * does not copy it.
 */
#include "app/state/page_asset_table.h"

#include <brotli/decode.h>

extern const tessoru::PageAssetData tessoru_page_assets_embedded;

namespace tessoru {
namespace {

std::optional<std::string> decompress(std::string_view compressed, std::size_t size) {
  std::string out(size, '\0');
  // Goes in as the room in `out` and comes back as the bytes written; a stream that ends early is
  // refused, so no zero padding is handed out.
  std::size_t decoded = size;
  if (BrotliDecoderDecompress(
          compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &decoded,
          reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

const PageAssetTable& PageAssetTable::embedded() {
  static const PageAssetTable table(tessoru_page_assets_embedded);
  return table;
}

const PageAssetData::Entry* PageAssetTable::find_entry(std::string_view key) const {
  const auto n = data_.entries.size();
  const auto buckets = data_.displacement.size();
  if (n == 0 || buckets == 0) return nullptr;
  // Seed 0 picks the bucket, whose number then seeds the hash that picks the slot. With 3 buckets
  // and 8 entries, a first hash of 10 reads displacement[1] and a second hash of 21 gives slot 5.
  const std::uint32_t d = data_.displacement[page_asset_hash(key, 0) % buckets];
  const auto& entry = data_.entries[page_asset_hash(key, d) % n];
  // An absent key lands on some slot too, so the stored key decides.
  return !entry.key.empty() && entry.key == key ? &entry : nullptr;
}

std::optional<std::string> PageAssetTable::find(std::string_view key) const {
  const auto* entry = find_entry(key);
  if (!entry) return std::nullopt;
  return decompress(compressed(*entry), entry->size);
}

std::vector<std::string> PageAssetTable::script_hashes(std::string_view key) const {
  std::vector<std::string> out(data_.script_hashes.begin(), data_.script_hashes.end());
  for (const auto& page : data_.page_hashes) {
    if (page.page == key) out.emplace_back(page.source);
  }
  return out;
}

std::vector<std::string_view> PageAssetTable::keys() const {
  std::vector<std::string_view> out;
  for (const auto& entry : data_.entries) {
    if (!entry.key.empty()) out.push_back(entry.key);
  }
  return out;
}

std::optional<std::string> find_page_asset(std::string_view key) {
  return PageAssetTable::embedded().find(key);
}

std::vector<std::string> page_script_hashes(std::string_view key) {
  return PageAssetTable::embedded().script_hashes(key);
}

}  // namespace tessoru
