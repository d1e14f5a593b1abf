#pragma once
// The recogniser's token table ("tokens.txt"): one "<text><TAB><id>" a line, id 0 the blank.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessoru_asr_jp::rnnt {

// Ids no line names read as the empty text. Held sparsely: a table naming id 4,000,000,000 is
// one entry, not billions.
class TokenTable {
 public:
  // Each line is split at its last tab: the text before it is kept exactly, the id after it is a
  // decimal number (white space around it and a leading plus sign allowed). A line without a tab
  // that is a number gives that id the empty text; other lines are skipped. A later line for the
  // same id replaces the earlier one. Lines end with a line feed, a carriage return before it
  // dropped.
  static TokenTable parse(std::string_view text);

  // The text of an id; empty for an id no line names.
  std::string_view text(std::uint64_t id) const;
  // One more than the highest id named; 0 for an empty table.
  std::uint64_t size() const noexcept { return size_; }

 private:
  std::unordered_map<std::uint64_t, std::string> texts_;
  std::uint64_t size_ = 0;
};

}  // namespace tessoru_asr_jp::rnnt
