// Korean, one run at a time: each Hangul syllable decomposed into its initial, vowel and final
// jamo, written from their tables with no separator; Latin letters and digits by the English rules.

#include <array>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "tts-kokoro/english_g2p.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/voice_letters.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

namespace uni = tessoru_base::unicode;

constexpr std::array<std::string_view, 19> kInitials{
    "k", "k", "n", "t", "t",  "ɾ",  "m",  "p",  "p", "s",
    "s", "",  "ʧ", "ʧ", "ʧʰ", "kʰ", "tʰ", "pʰ", "h",
};

constexpr std::array<std::string_view, 21> kVowels{
    "a",  "ɛ",  "ja", "jɛ", "ʌ",  "e",  "jʌ", "je", "o",  "wa", "wɛ",
    "we", "jo", "u",  "wʌ", "we", "wi", "ju", "ɯ",  "ɰi", "i",
};

constexpr std::array<std::string_view, 28> kFinals{
    "",  "k", "k", "k", "n", "n", "n", "t", "l", "k", "m", "p", "l", "l",
    "p", "l", "m", "p", "p", "t", "t", "ŋ", "t", "t", "k", "t", "p", "t",
};

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;

void flush_latin(std::string& out, std::string& latin) {
  if (latin.empty()) return;
  out += phonemize_english(latin, /*british=*/false);
  latin.clear();
}

}  // namespace

std::string phonemize_korean_run(std::string_view run) {
  std::string out;
  std::string latin;
  for (char32_t c : uni::code_points(run)) {
    if (is_ascii_alnum(c)) {
      latin.push_back(static_cast<char>(c));
      continue;
    }
    flush_latin(out, latin);
    if (c < kFirstSyllable || c > kLastSyllable) continue;
    const char32_t s = c - kFirstSyllable;
    out += kInitials[s / 588];
    out += kVowels[(s % 588) / 28];
    out += kFinals[s % 28];
  }
  flush_latin(out, latin);
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
