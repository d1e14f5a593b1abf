#pragma once
// The embedded page: every file of the web folder, Brotli-compressed at build time into one table
// with a minimal perfect hash over the keys. The generator (tools/embed-page) lays the table out
// with the hash and placeholders below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru {

// Placeholders the build writes into the pages; each occurrence becomes a fresh nonce per load.
inline constexpr std::string_view kStyleNoncePlaceholder = "__TESSORU_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__TESSORU_SCRIPT_NONCE__";

// The hash of the table's lookup: 64-bit FNV-1a over the key with a seed, finished by a mixer.
constexpr std::uint64_t page_asset_hash(std::string_view key, std::uint32_t seed) {
  std::uint64_t h =
      0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// The table as the generator lays it out.
struct PageAssetData {
  struct Entry {
    std::string_view key;  // empty for an unused slot
    std::size_t offset;    // into the blob
    std::size_t compressed_size;
    std::size_t size;  // decompressed
  };
  struct PageHash {
    std::string_view page;
    std::string_view source;  // 'sha256-…'
  };
  const char* blob;
  std::span<const Entry> entries;  // by slot
  std::span<const std::uint32_t> displacement;
  std::span<const std::string_view> script_hashes;  // every script file's
  std::span<const PageHash> page_hashes;            // the inline scripts of each page
};

class PageAssetTable {
 public:
  explicit PageAssetTable(const PageAssetData& data) : data_(data) {}

  // The table built from web/ into the application.
  static const PageAssetTable& embedded();

  // The entry under `key`, found with one probe; nullptr when absent.
  const PageAssetData::Entry* find_entry(std::string_view key) const;
  std::string_view compressed(const PageAssetData::Entry& entry) const {
    return {data_.blob + entry.offset, entry.compressed_size};
  }
  // The decompressed bytes, or nothing when the key is absent or the entry does not decompress.
  std::optional<std::string> find(std::string_view key) const;
  // The global script hashes followed by the page's own.
  std::vector<std::string> script_hashes(std::string_view key) const;
  // Every key, in slot order.
  std::vector<std::string_view> keys() const;

 private:
  const PageAssetData& data_;
};

std::optional<std::string> find_page_asset(std::string_view key);
std::vector<std::string> page_script_hashes(std::string_view key);

}  // namespace tessoru
