#pragma once
// JMdict with optional Chinese glosses: two read-only SQLite files, each behind its own lock.
//
// Lock order: a look-up may take the gloss lock while it holds the JMdict lock, never the reverse.
// Nothing here reports errors: a failed query answers an empty list, false or nothing, and a lock
// broken by an exception keeps answering those for good.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_dict_jmdict {

// One JMdict entry.
struct DictEntry {
  std::int64_t seq = 0;
  std::vector<std::string> readings;
  bool common = false;
  std::string pos;  // Chinese part-of-speech labels such as 名词 or 五段动词
  std::string brief;
  std::vector<std::string> senses;
  std::optional<std::string> zh;

  bool operator==(const DictEntry&) const = default;
};

class JmdictDict {
 public:
  // Opens the JMdict file read-only and attaches the gloss database when one is usable; nothing
  // when the JMdict file cannot be opened or has no readable `entry` table.
  static std::optional<JmdictDict> open(const std::filesystem::path& path);

  JmdictDict(JmdictDict&&) noexcept;
  JmdictDict& operator=(JmdictDict&&) noexcept;
  ~JmdictDict();

  bool has_chinese() const;
  // The stamps of the JMdict file and of the gloss database when they were opened (see
  // base/file_stamp.h).
  const std::string& stamp() const;

  // Some entry has exactly this written or kana form.
  bool has(std::string_view word) const;
  // Entries with this form: common first, then by entry number, at most `limit`, with Chinese
  // glosses where known.
  std::vector<DictEntry> lookup(std::string_view word, std::uint32_t limit) const;
  // The Chinese gloss of the entry of `word` whose reading matches `reading` (folded to
  // hiragana), else of its first entry.
  std::optional<std::string> zh_gloss(std::string_view word, std::string_view reading) const;

  // Other connections to the same files (the gloss database only when this one has it), with
  // this one's stamp, for queries that run beside this one's; nothing when a file cannot be
  // opened again.
  std::optional<JmdictDict> reopen() const;

 private:
  struct Connections;
  explicit JmdictDict(std::unique_ptr<Connections> c);
  void fill_zh(std::vector<DictEntry>& entries) const;

  std::unique_ptr<Connections> c_;
};

// Katakana U+30A1..U+30F6 folded to hiragana; everything else kept.
std::string kana_key(std::string_view text);

// The entry's part-of-speech text holds one of the labels of the hint (a `Pos` name).
bool pos_matches(std::string_view hint, std::string_view entry_pos);

// The pieces between separators, empty pieces dropped, nothing trimmed.
std::vector<std::string> split_nonempty(std::string_view text, char sep);
std::vector<std::string> split_nonempty(std::string_view text, std::string_view sep);

// Where the gloss database is: TESSORU_DICT_ZH when set (empty: none), else zh-ja.db beside the
// JMdict file (none when the path has no parent directory).
std::optional<std::filesystem::path> zh_path(const std::filesystem::path& jmdict_path);

}  // namespace tessoru_dict_jmdict
