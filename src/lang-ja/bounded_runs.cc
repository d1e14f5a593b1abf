#include "lang-ja/bounded_runs.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tessoru_lang_ja {

namespace {

// Classes beside ICU's script codes, which are small non-negative numbers.
constexpr int kInvalid = -1;
constexpr int kDigit = -2;
constexpr int kSpace = -3;
constexpr int kSymbol = -4;
constexpr int kFollows = -5;  // takes the class of the code point before it

int run_class(UChar32 c) {
  if (c < 0) return kInvalid;
  if (u_isUWhiteSpace(c)) return kSpace;
  if (u_isdigit(c)) return kDigit;
  // The prolonged sound marks are of no script in Unicode, but of the katakana class in MeCab's.
  if (c == 0x30FC || c == 0xFF70) return kFollows;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(c, &status);
  if (U_FAILURE(status)) return kInvalid;
  if (script == USCRIPT_INHERITED) return kFollows;
  if (script == USCRIPT_COMMON) return kSymbol;
  return static_cast<int>(script);
}

}  // namespace

std::vector<std::string_view> bounded_runs(std::string_view text, std::size_t max_run) {
  std::vector<std::string_view> pieces;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t piece_start = 0;
  int run = kInvalid - 1;  // no run yet
  std::size_t run_length = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    // One code point at a time, so that no text is too long for ICU's 32-bit offsets.
    std::int32_t used = 0;
    UChar32 c;
    U8_NEXT(bytes + at, used, static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at)),
            c);
    at += static_cast<std::size_t>(used);
    int cls = run_class(c);
    if (cls == kFollows) cls = run == kInvalid - 1 ? kSymbol : run;
    if (cls != run) {
      run = cls;
      run_length = 0;
    } else if (run_length == max_run) {
      pieces.push_back(text.substr(piece_start, here - piece_start));
      piece_start = here;
      run_length = 0;
    }
    ++run_length;
  }
  if (piece_start < text.size() || pieces.empty()) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace tessoru_lang_ja
