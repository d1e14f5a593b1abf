#pragma once
// The feature columns of one MeCab morpheme over a UniDic dictionary.
//
// MeCab gives the features as one CSV line: fields may be quoted (and then hold commas, with "" for
// a quote); Debian's compiled UniDic leaves empty the columns that its sources mark "*", and
// unknown words carry only the first six columns. Every empty field reads as "*", so "no value" is
// spelled one way whichever dictionary was compiled.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessoru_lang_ja {

// Column positions of UniDic's feature list.
namespace unidic {
inline constexpr std::size_t kPos1 = 0;
inline constexpr std::size_t kPos2 = 1;
inline constexpr std::size_t kPos3 = 2;
inline constexpr std::size_t kPos4 = 3;
inline constexpr std::size_t kCType = 4;
inline constexpr std::size_t kCForm = 5;
inline constexpr std::size_t kLForm = 6;  // lexeme reading, katakana
inline constexpr std::size_t kLemma = 7;
inline constexpr std::size_t kOrth = 8;
inline constexpr std::size_t kPron = 9;       // pronunciation of the surface, katakana
inline constexpr std::size_t kOrthBase = 10;  // written base form
}  // namespace unidic

class Features {
 public:
  // Columns kept for reading; later columns are only counted, and only when asked.
  static constexpr std::size_t kKept = unidic::kOrthBase + 1;

  Features() = default;
  explicit Features(std::string_view csv) { parse(csv); }
  // Reads the first kKept columns of a NUL-terminated feature line, without measuring it first.
  void parse(const char* csv);
  void parse(std::string_view csv);

  // Whether column i exists.
  bool has(std::size_t i) const { return i < kept_ || (i >= kKept && i < size()); }
  // The number of columns of the line (0 for an empty line); counts the unread rest each call.
  std::size_t size() const;
  // Column i; "*" when it does not exist or is beyond the kept columns.
  std::string_view operator[](std::size_t i) const { return i < kept_ ? fields_[i] : "*"; }

 private:
  template <class End>
  void parse_with(const char* p, End end);

  std::array<std::string_view, kKept> fields_{};
  std::size_t kept_ = 0;
  const char* rest_ = nullptr;                // the unread columns after the kept ones, if any
  const char* rest_end_ = nullptr;            // null: NUL-terminated
  std::array<std::string, kKept> unescaped_;  // kept quoted fields that held "" (rare)
};

}  // namespace tessoru_lang_ja
