#include "tts-kokoro/numbers_to_kana.h"

#include <array>
#include <charconv>
#include <vector>

#include "base/unicode.h"

namespace tessoru_tts_kokoro {
namespace {

using tessoru_base::unicode::append_utf8;
using tessoru_base::unicode::code_points;

constexpr std::array<std::string_view, 10> kGroupDigit = {"",   "いち", "に",   "さん", "よん",
                                                          "ご", "ろく", "なな", "はち", "きゅう"};
constexpr std::array<std::string_view, 10> kFractionDigit = {
    "ゼロ", "いち", "に", "さん", "よん", "ご", "ろく", "なな", "はち", "きゅう"};
// Units of the four-digit groups from the lowest; u64 values reach the fifth group (10^16).
constexpr std::array<std::string_view, 5> kGroupUnit = {"", "まん", "おく", "ちょう", "けい"};

bool is_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９');
}

int digit_value(char32_t c) {
  return c <= U'9' ? static_cast<int>(c - U'0') : static_cast<int>(c - U'０');
}

bool is_thousands_separator(char32_t c) {
  return c == U',' || c == U'，';
}

bool is_point(char32_t c) {
  return c == U'.' || c == U'．';
}

void append(std::u32string& out, std::string_view utf8) {
  out += code_points(utf8);
}

// Pass 1: a point between digits becomes てん and the digits after it are read one by one.
std::u32string read_fractions(const std::u32string& in) {
  std::u32string out;
  out.reserve(in.size());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = in[i];
    if (is_point(c) && i > 0 && is_digit(in[i - 1]) && i + 1 < n && is_digit(in[i + 1])) {
      append(out, "てん");
      ++i;
      while (i < n && is_digit(in[i])) append(out, kFractionDigit[digit_value(in[i++])]);
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// The end of a number written with thousands separators that starts at `start` and whose first
// digit run ends at `run_end`, or `run_end` itself when the digits are not such a number: 1 to 3
// digits, then groups of a separator and exactly three digits, no digit after the last group.
std::size_t thousands_end(const std::u32string& s, std::size_t start, std::size_t run_end) {
  if (run_end - start > 3) return run_end;
  const std::size_t n = s.size();
  std::vector<std::size_t> ends;
  std::size_t k = run_end;
  while (k + 3 < n && is_thousands_separator(s[k]) && is_digit(s[k + 1]) && is_digit(s[k + 2]) &&
         is_digit(s[k + 3])) {
    k += 4;
    ends.push_back(k);
  }
  // Only the last group can run on into a fourth digit; then it is not a group.
  if (!ends.empty() && ends.back() < n && is_digit(s[ends.back()])) ends.pop_back();
  return ends.empty() ? run_end : ends.back();
}

void append_reading(std::string& out, std::uint64_t value) {
  if (value == 0) {
    out += "ゼロ";
    return;
  }
  std::vector<std::uint32_t> groups;
  while (value > 0) {
    groups.push_back(static_cast<std::uint32_t>(value % 10000));
    value /= 10000;
  }
  for (std::size_t g = groups.size(); g-- > 0;) {
    if (groups[g] == 0) continue;
    out += jp_number_reading::group(groups[g]);
    out += kGroupUnit[g];
  }
}

// Reads the digits of s[start, end) (thousands separators skipped) onto `out`.
void read_number(std::string& out, const std::u32string& s, std::size_t start, std::size_t end) {
  std::string digits;
  digits.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    if (is_digit(s[i])) digits.push_back(static_cast<char>('0' + digit_value(s[i])));
  }
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && ptr == digits.data() + digits.size()) {
    append_reading(out, value);
    return;
  }
  // Too large for 64 bits: the digits stay as ASCII digits, separators as written.
  for (std::size_t i = start; i < end; ++i) {
    if (is_digit(s[i])) {
      out.push_back(static_cast<char>('0' + digit_value(s[i])));
    } else {
      append_utf8(out, s[i]);
    }
  }
}

}  // namespace

namespace jp_number_reading {

std::string group(std::uint32_t n) {
  std::string out;
  const std::uint32_t t = n / 1000;
  switch (t) {
    case 0:
      break;
    case 1:
      out += "せん";
      break;
    case 3:
      out += "さんぜん";
      break;
    case 8:
      out += "はっせん";
      break;
    default:
      out += kGroupDigit[t];
      out += "せん";
      break;
  }
  const std::uint32_t h = (n / 100) % 10;
  switch (h) {
    case 0:
      break;
    case 1:
      out += "ひゃく";
      break;
    case 3:
      out += "さんびゃく";
      break;
    case 6:
      out += "ろっぴゃく";
      break;
    case 8:
      out += "はっぴゃく";
      break;
    default:
      out += kGroupDigit[h];
      out += "ひゃく";
      break;
  }
  const std::uint32_t d = (n / 10) % 10;
  if (d != 0) {
    if (d != 1) out += kGroupDigit[d];
    out += "じゅう";
  }
  out += kGroupDigit[n % 10];
  return out;
}

}  // namespace jp_number_reading

std::string numbers_to_kana(std::string_view text) {
  const std::u32string s = read_fractions(code_points(text));
  std::string out;
  out.reserve(text.size() * 2);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_digit(s[i])) {
      append_utf8(out, s[i++]);
      continue;
    }
    std::size_t run_end = i;
    while (run_end < n && is_digit(s[run_end])) ++run_end;
    const std::size_t end = thousands_end(s, i, run_end);
    read_number(out, s, i, end);
    i = end;
  }
  return out;
}

}  // namespace tessoru_tts_kokoro
