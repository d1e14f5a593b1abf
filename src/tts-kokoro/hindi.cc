// Hindi, one run at a time: a whole-word table, else Devanagari letter by letter, each consonant
// with its vowel sign or the inherent "ə" (silent at the end of the run, dropped after a virama);
// Latin letters and digits by the English rules.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "tts-kokoro/english_g2p.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/voice_letters.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

namespace uni = tessoru_base::unicode;

// Turns a run of Hindi text into phonemes, with phonemize_hindi_run choosing between three ways.
// An exact table hit is returned as it stands, a run made wholly of ASCII letters and digits goes
// to the English converter, and the rest is read by code point. In that loop a consonant also
// consumes the marks that modify it, so the lookup functions for signs and vowels see only what is
// left over. The lookups answer nullopt for a character that is not theirs, which lets the loop
// try them in turn.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kWholeWords{{
    {"का", "kaː"},
    {"कर", "kˈʌɾ"},
    {"गए", "ɡˈʌeː"},
    {"ध्वनि", "dʰʋˈʌnɪ"},
    {"नमस्ते", "nəmˈʌsteː"},
    {"परीक्षण", "pəɾˈiːkʃəɳ"},
    {"पाठ-से-भाषण", "pˈaːʈʰseːbʰˈaːʂəɳ"},
    {"में", "mẽː"},
    {"यह", "jˌəh"},
    {"रहे", "ɾˌəheː"},
    {"लिखे", "lˈɪkʰeː"},
    {"संश्लेषण", "sənʃlˈeːʂəɳ"},
    {"हम", "hˌəm"},
    {"है", "hɛː"},
    {"हैं", "hɛ̃"},
}};

// The dot written after a consonant. The loop steps over it, so the consonant keeps the sound
// listed for its plain letter.
constexpr char32_t kNukta = 0x093C;
// The sign that takes away a consonant's inherent vowel and so joins it to the next one.
constexpr char32_t kVirama = 0x094D;

std::optional<std::string_view> sign(char32_t c) {
  switch (c) {
    case 0x0901:
      // A combining tilde: it attaches to the phoneme already written, so "चाँद" gives "ʧãd".
      return "\u0303";
    case 0x0902:
      return "ŋ";
    case 0x0903:
      return "h";
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> independent_vowel(char32_t c) {
  switch (c) {
    case U'अ':
      return "ə";
    case U'आ':
      return "a";
    case U'इ':
    case U'ई':
      return "i";
    case U'उ':
    case U'ऊ':
      return "u";
    case U'ऋ':
      return "ɾi";
    case U'ए':
      return "e";
    case U'ऐ':
      return "ɛ";
    case U'ओ':
      return "o";
    case U'औ':
      return "ɔ";
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> consonant(char32_t c) {
  static constexpr std::array<std::pair<char32_t, std::string_view>, 33> kConsonants{{
      {U'क', "k"},  {U'ख', "kʰ"}, {U'ग', "g"},  {U'घ', "gʰ"}, {U'ङ', "ŋ"},  {U'च', "ʧ"},
      {U'छ', "ʧʰ"}, {U'ज', "ʤ"},  {U'झ', "ʤʰ"}, {U'ञ', "ɲ"},  {U'ट', "ʈ"},  {U'ठ', "ʈʰ"},
      {U'ड', "ɖ"},  {U'ढ', "ɖʰ"}, {U'ण', "ɳ"},  {U'त', "t"},  {U'थ', "tʰ"}, {U'द', "d"},
      {U'ध', "dʰ"}, {U'न', "n"},  {U'प', "p"},  {U'फ', "pʰ"}, {U'ब', "b"},  {U'भ', "bʰ"},
      {U'म', "m"},  {U'य', "j"},  {U'र', "ɾ"},  {U'ल', "l"},  {U'व', "ʋ"},  {U'श', "ʃ"},
      {U'ष', "ʂ"},  {U'स', "s"},  {U'ह', "h"},
  }};
  for (const auto& [letter, phonemes] : kConsonants) {
    if (letter == c) return phonemes;
  }
  return std::nullopt;
}

// Short and long signs share one symbol, as they do in independent_vowel; the letter rules write
// no length mark.
std::optional<std::string_view> vowel_sign(char32_t c) {
  switch (c) {
    case 0x093E:
      return "a";
    case 0x093F:
    case 0x0940:
      return "i";
    case 0x0941:
    case 0x0942:
      return "u";
    case 0x0943:
      return "ɾi";
    case 0x0947:
      return "e";
    case 0x0948:
      return "ɛ";
    case 0x094B:
      return "o";
    case 0x094C:
      return "ɔ";
    default:
      return std::nullopt;
  }
}

// True for an empty string as well, so an empty run is passed to the English converter.
bool all_ascii_alnum(const std::u32string& s) {
  for (char32_t c : s) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

}  // namespace

std::string phonemize_hindi_run(std::string_view run) {
  if (const auto phonemes = whole_word(kWholeWords, run)) return std::string(*phonemes);
  const std::u32string s = uni::code_points(run);
  if (all_ascii_alnum(s)) return phonemize_english(run, /*british=*/false);
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = s[i];
    if (const auto mark = sign(c)) {
      out += *mark;
      ++i;
    } else if (const auto vowel = independent_vowel(c)) {
      out += *vowel;
      ++i;
    } else if (const auto letter = consonant(c)) {
      out += *letter;
      ++i;
      // The dot stands between the consonant and its vowel sign, so it has to be skipped before
      // the sign is looked for.
      if (i < s.size() && s[i] == kNukta) ++i;
      if (i < s.size() && vowel_sign(s[i])) {
        out += *vowel_sign(s[i]);
        ++i;
      } else if (i < s.size() && s[i] == kVirama) {
        // Consumed without output: in "हिन्दी" the n is followed directly by d, giving "hindi".
        ++i;
      } else if (i < s.size()) {
        // Needs only that something follows within the run, whatever it is. "नमक" gives "nəmək",
        // with no vowel after the last consonant, and in "रंग" the nasal sign still leaves the
        // vowel before it: "ɾəŋg".
        out += "ə";
      }
    } else if (is_ascii_alnum(c)) {
      std::string latin;
      // Collects the whole Latin stretch first, so the English rules see a complete word or number
      // and not single characters. The loop moves the outer i, which ends on the first character
      // after the stretch.
      for (; i < s.size() && is_ascii_alnum(s[i]); ++i) latin.push_back(static_cast<char>(s[i]));
      out += phonemize_english(latin, /*british=*/false);
    } else {
      ++i;  // a vowel sign without a consonant, or another symbol
    }
  }
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
