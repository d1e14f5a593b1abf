#pragma once
// Accents from the source lexicon of UniDic (lex.csv: surface, left and right context ids, cost,
// then the feature columns), one row per written form and reading.

#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_dicts {

// What one lexicon line says about accent.
struct LexAccent {
  std::string surface;      // `orth`
  std::string reading;      // `kana`, folded to hiragana
  std::int64_t accent = 0;  // the first kernel that `aType` lists
  bool proper = false;      // a proper noun (names lose to common words of the same reading)
  bool variant = false;  // a voiced or compounding form (ばし of 橋): `kana` differs from `lForm`
};

// Why a line gives no row: the lexicon has no accent for it (no `aType`, no `kana`), or the line
// does not have the lexicon's shape.
struct LexSkip {
  enum class Kind { no_accent, broken };
  Kind kind = Kind::broken;
};

std::expected<LexAccent, LexSkip> parse_lex_line(std::string_view line);

// The comma-separated fields of one line; a quoted field may hold commas and "" for a quote.
class CsvFields {
 public:
  // False when a quote is left open or text follows a closing quote.
  bool parse(std::string_view line);
  std::size_t size() const { return fields_.size(); }
  // Views into the parsed line, or into this object for a field that held "".
  std::string_view operator[](std::size_t i) const { return fields_[i]; }

 private:
  std::vector<std::string_view> fields_;
  std::deque<std::string> unescaped_;
};

// Keeps one row per (surface, reading): the first in lexicon order, except that a common word's
// row replaces a proper noun's.
class AccentRows {
 public:
  void add(LexAccent row);
  // The rows grouped by surface; within a surface, common words first, then a word's own reading
  // before its variants, then lexicon order.
  std::vector<LexAccent> take();

 private:
  struct Row {
    LexAccent a;
    std::size_t order = 0;
  };
  std::vector<Row> rows_;
};

}  // namespace tessoru_dicts
