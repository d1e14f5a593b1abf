#pragma once
// The content map: one JSON object from content key to the word it stands for, compact, gzip at
// level 6, kept as the account's single object of kind "content". It is how a machine learns the
// words another machine saved; the cards themselves travel as rows.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/vocab.h"

namespace tessoru_store {
class SqliteStore;
}
namespace tessoru_accent_jp {
class AccentDict;
}

namespace tessoru::sync {

using tessoru_core::vocab::VocabItem;

struct ContentEntry {
  std::string lemma;
  std::string reading;
  std::string gloss;
  std::string example;  // the sentence the word was saved from; empty when none
  std::optional<std::uint8_t> accent;
  std::optional<std::string> audio;  // speech-cache key of the word's cached speech

  friend bool operator==(const ContentEntry&, const ContentEntry&) = default;
};

using ContentMap = std::map<std::string, ContentEntry>;

// Limits on what a download may hold: the compressed object and the text inside it.
inline constexpr std::size_t kMaxMapBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxMapText = std::size_t{256} << 20;

// content key → (word id, change time, save time, card) of saved Japanese words; a later word with
// the same key wins. Save times come from `added` (by id; absent: 0).
struct LocalWord {
  std::int64_t id = 0;
  std::int64_t updated_at = 0;
  std::int64_t added_at = 0;
  tessoru_core::srs::Card card;
  std::int64_t sync_stamp = 0;  // the `updated_at` of its cloud row as last sent or received
};
using LocalKeyMap = std::unordered_map<std::string, LocalWord>;
LocalKeyMap local_key_map(const std::vector<VocabItem>& words,
                          const std::unordered_map<std::int64_t, std::int64_t>& added = {});
class ContentKeys;
// The same map with the keys taken from `keys`.
LocalKeyMap local_key_map(const std::vector<VocabItem>& words, ContentKeys& keys);

// The entry of every word, in order; a later word with the same key replaces an earlier one. The
// example comes from the store, the accent from the dictionary when it is loaded (null: left out),
// the audio key from the speech-cache folder.
ContentMap build_content_map(const std::vector<VocabItem>& words, tessoru_store::SqliteStore& store,
                             const tessoru_accent_jp::AccentDict* accent,
                             const std::filesystem::path& cache_dir);
ContentMap build_content_map(const std::vector<VocabItem>& words, ContentKeys& keys,
                             tessoru_store::SqliteStore& store,
                             const tessoru_accent_jp::AccentDict* accent,
                             const std::filesystem::path& cache_dir);

// Compact JSON, members of each entry in declaration order.
std::string serialize_map(const ContentMap& map);

// gzip at level 6; the error is zlib's text.
std::expected<std::string, std::string> gzip(std::string_view bytes);
// Inflates a gzip stream in 32 KiB steps; refused past `limit` bytes of text, and when the text
// is not UTF-8.
std::expected<std::string, std::string> gunzip_text(std::string_view bytes,
                                                    std::size_t limit = kMaxMapText);

struct ParsedMap {
  ContentMap entries;
  std::size_t skipped = 0;  // members that were not a valid entry under a valid key
};
// The map of a downloaded text. Only a text that is not a JSON object is an error; a member whose
// key is not 32 lower-case hex digits or whose value is not an entry (no lemma, an accent beyond
// 255, members of the wrong kind) is left out alone.
std::expected<ParsedMap, std::string> parse_map(std::string_view text);

}  // namespace tessoru::sync
