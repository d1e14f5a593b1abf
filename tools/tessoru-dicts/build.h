#pragma once
// Writing the two dictionary databases from their sources, in the tables the application reads.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <istream>
#include <string>

namespace tessoru_dicts {

struct JmdictCounts {
  std::size_t lines = 0;
  std::size_t entries = 0;
  std::size_t forms = 0;
  std::size_t broken = 0;  // lines that did not decode or parse, skipped
};

// jmdict.db from an EDICT file in EUC-JP: one `entry` per line (numbered by its line), one `form`
// per written and kana form.
std::expected<JmdictCounts, std::string> write_jmdict(std::istream& edict,
                                                      const std::filesystem::path& db);

struct AccentCounts {
  std::size_t lines = 0;
  std::size_t rows = 0;
  std::size_t broken = 0;  // lines without the lexicon's columns, skipped
};

// accent.db from UniDic's lexicon: one row per written form and reading that has an accent.
std::expected<AccentCounts, std::string> write_accent(std::istream& lexicon,
                                                      const std::filesystem::path& db);

}  // namespace tessoru_dicts
