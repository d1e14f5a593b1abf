#pragma once
// What the analyser and the dictionaries say of each saved word (part of speech, pitch accent,
// Chinese gloss), kept in a file of its own beside the learning database so that the first word
// list after a restart need not look every word up again.
//
// Derived data only: the file can be deleted at any time, is never part of a backup or the sync,
// and a file that cannot be read is started again empty. Each source's fields are kept with the
// stamp of the dictionary they came from; a word's fields hold for its lemma and reading only.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite_db.h"

namespace tessoru_store {

// The sources of a word's fields, as bit positions of `StoredFields::known`.
enum class FieldSource : std::uint8_t { analyser = 0, accent = 1, gloss = 2 };
inline constexpr std::size_t kFieldSources = 3;

constexpr std::uint8_t source_bit(FieldSource source) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(source));
}

struct StoredFields {
  std::int64_t id = 0;  // the saved word's id
  std::string lemma;    // the term and reading the fields were looked up with
  std::string reading;
  std::string pos;
  std::optional<std::uint8_t> accent;
  std::optional<std::string> zh;
  std::uint8_t known = 0;  // the sources whose fields are here; the others are empty

  bool operator==(const StoredFields&) const = default;
};

class WordFieldsFile {
 public:
  // Opens the file, creating it readable by its owner only; a file that is not one of ours (or
  // not a database at all) is replaced by an empty one.
  static std::expected<WordFieldsFile, StoreError> open(const std::filesystem::path& path);

  // The stamp each source's kept fields were looked up under (empty: none kept).
  std::array<std::string, kFieldSources> stamps();
  // Forgets every word's fields of `source` and records `stamp` as its source from now on.
  bool restamp(FieldSource source, std::string_view stamp);
  // Every kept word of the language in id order, rows that cannot be read left out.
  std::vector<StoredFields> read(std::string_view lang);
  // The same words handed one by one to `visit`, which may take the row's contents.
  void for_each(std::string_view lang, const std::function<void(StoredFields&)>& visit);
  // Writes `rows` whole (replacing what was kept of the same ids) and forgets the words `gone`,
  // in one transaction.
  bool write(std::string_view lang, std::span<const StoredFields> rows,
             std::span<const std::int64_t> gone);
  // The same for rows held elsewhere, with only the fields of the sources in `keep` (a mask of
  // source bits): the others are written as forgotten.
  bool write(std::string_view lang, std::span<const StoredFields* const> rows, std::uint8_t keep,
             std::span<const std::int64_t> gone);

 private:
  explicit WordFieldsFile(Db db) : db_(std::move(db)) {}
  Db db_;
};

}  // namespace tessoru_store
