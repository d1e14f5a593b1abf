/*
 * Decodes, encodes and classifies UTF-8 text by stepping a byte index through it with ICU's U8
 * macros. Iteration, counting and trimming use the OR_FFFD macros, which turn a malformed sequence
 * into U+FFFD. The validity check and the kana shift use plain U8_NEXT instead, because they must
 * tell malformed bytes from a real U+FFFD. Encoding goes through append_utf8, which replaces
 * values that are not Unicode scalars.
 */
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tessoru_base::unicode {
namespace {

// Calls f(code point) for each code point of `text`, invalid sequences as U+FFFD.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // The macro moves i past at least one byte even on malformed input, so the loop ends.
    U8_NEXT_OR_FFFD(s, i, length, c);
    f(static_cast<char32_t>(c));
  }
}

// Copies `text`, replacing each code point in [from, to] by code point + delta. Other bytes,
// including invalid sequences, are copied as they are.
std::string shift_range(std::string_view text, UChar32 from, UChar32 to, int delta) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // A malformed sequence gives a negative c, which fails this test, so its original bytes from
    // start up to i are copied below.
    if (c >= from && c <= to) {
      append_utf8(out, static_cast<char32_t>(c + delta));
    } else {
      out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

char32_t next_code_point_slow(std::string_view text, std::size_t& at) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  // The macro reads s[i] before it looks at length, which is why `at` must be below the size.
  U8_NEXT_OR_FFFD(s, i, length, c);
  at = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  uint8_t buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));  // c is a valid scalar value here
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  // Three bytes cover each code point up to U+FFFF; the string grows by itself when four-byte ones
  // exceed the estimate.
  out.reserve(text.size() * 3);
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

bool is_white_space_slow(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(cp);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT answers a negative value for ill-formed input, so a correctly encoded U+FFFD still
    // counts as valid.
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT_OR_FFFD(s, next, length, c);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  // If the text is all white space, begin has reached length, this loop does not run and the
  // result is empty. Malformed bytes read as U+FFFD, which is not white space, so they stop the
  // trimming and are kept.
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV_OR_FFFD(s, begin, prev, c);
    if (!is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_hiragana(char32_t c) {
  return c >= 0x3041 && c <= 0x309F;
}
bool is_katakana(char32_t c) {
  return c >= 0x30A1 && c <= 0x30FF;
}
bool is_kana(char32_t c) {
  return is_hiragana(c) || is_katakana(c);
}
bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || c == 0x3005;
}

std::string kata_to_hira(std::string_view text) {
  // The range ends at U+30F6 because ヷ..ヺ moved by 0x60 would land on U+3097..U+309A, which are
  // not hiragana letters. Example: ア U+30A2 becomes あ U+3042.
  return shift_range(text, 0x30A1, 0x30F6, -0x60);
}

std::string hira_to_kata(std::string_view text) {
  return shift_range(text, 0x3041, 0x3096, 0x60);
}

}  // namespace tessoru_base::unicode
