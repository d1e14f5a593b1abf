#pragma once
// One line of an EDICT file (UTF-8), in the original layout and in the EDICT2 one:
//
//   KANJI [KANA] /(pos) (1) gloss/gloss/(pos) (2) gloss/(P)/
//   KANA /(pos) gloss/
//   KANJI1;KANJI2(iK) [KANA1(P);KANA2] /(pos) gloss/…/EntL1234567X/
//
// A numbered field starts a sense and the unnumbered fields after it belong to it; a line without
// numbers has one sense. Leading groups of known codes are taken off every gloss: the parts of
// speech become Chinese labels, the other tags are dropped, and "(P)" on the line or on a form
// marks the word common.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_dicts {

struct EdictEntry {
  std::vector<std::string> written;   // kanji forms, in order
  std::vector<std::string> readings;  // kana forms, in order; the headword of a kana-only line
  bool common = false;
  std::vector<std::string> pos;  // distinct Chinese part-of-speech labels, in order of appearance
  std::string brief;             // the first gloss
  std::vector<std::string> senses;  // one per sense: its glosses joined by "; "

  bool operator==(const EdictEntry&) const = default;
};

// Why a line gave no entry: an empty line and the file's header line are expected; anything else
// is a line that does not parse.
struct EdictSkip {
  enum class Kind { blank, header, broken };
  Kind kind = Kind::broken;
  std::string why;
};

std::expected<EdictEntry, EdictSkip> parse_edict_line(std::string_view line);

// The text of the `pos` column: the labels joined with 、.
std::string join_labels(const std::vector<std::string>& labels);

}  // namespace tessoru_dicts
