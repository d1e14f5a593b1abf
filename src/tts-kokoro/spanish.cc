// Spanish, one run at a time: a whole-word table, then digraphs (a silent u after g before e or
// i), and single letters with final devoicing (an accented vowel carries the stress).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/voice_letters.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

namespace uni = tessoru_base::unicode;

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kWholeWords{{
    {"clara", "klˈaɾa"},
    {"de", "ðe"},
    {"es", "ˈes"},
    {"esta", "ˈesta"},
    {"hola", "ˈola"},
    {"implementada", "ˌimplementˈaða"},
    {"kokoro", "kokˈoɾo"},
    {"prueba", "pɾuˈeβa"},
    {"quiero", "kjˈeɾo"},
    {"rust", "rˈust"},
    {"síntesis", "sˈintesis"},
    {"una", "ˈuna"},
    {"voz", "βˈoθ"},
    {"yo", "ʝˈo"},
}};

bool front(std::optional<char32_t> c) {
  return c && std::u32string_view(U"eiéí").find(*c) != std::u32string_view::npos;
}

std::optional<std::string_view> accented(char32_t c) {
  switch (c) {
    case U'á':
      return "a";
    case U'é':
      return "e";
    case U'í':
      return "i";
    case U'ó':
      return "o";
    case U'ú':
      return "u";
    default:
      return std::nullopt;
  }
}

// Converts the letters from `i`; answers how many it consumed.
std::size_t convert_at(const std::u32string& w, std::size_t i, std::string& out) {
  const std::u32string_view rest = std::u32string_view(w).substr(i);
  const std::optional<char32_t> next =
      i + 1 < w.size() ? std::optional<char32_t>(w[i + 1]) : std::nullopt;
  if (rest.starts_with(U"ch")) {
    out += "ʧ";
    return 2;
  }
  if (rest.starts_with(U"gu") && rest.size() > 2 && (rest[2] == U'e' || rest[2] == U'i')) {
    out += "g";
    return 2;
  }
  if (rest.starts_with(U"ll")) {
    out += "ʝ";
    return 2;
  }
  if (rest.starts_with(U"qu")) {
    out += "k";
    return 2;
  }
  if (rest.starts_with(U"rr")) {
    out += "r";
    return 2;
  }
  const char32_t c = w[i];
  const bool last = !next;
  const bool after_vowel = i > 0 && is_rule_vowel(w[i - 1]);
  if (const auto vowel = accented(c)) {
    append_stressed(out, *vowel);
    return 1;
  }
  switch (c) {
    case U'\'':
    case U'h':
    case U'\u2019':
      break;
    case U'b':
    case U'v':
      out += last ? "p" : "b";
      break;
    case U'c':
      out += front(next) ? "s" : "k";
      break;
    case U'd':
      out += last ? "t" : "d";
      break;
    case U'g':
      out += last ? "k" : front(next) ? "χ" : "g";
      break;
    case U'j':
      out += "χ";
      break;
    case U'q':
      out += "k";
      break;
    case U'r':
      out += after_vowel ? "ɾ" : "r";
      break;
    case U'u':
    case U'ü':
      out += "u";
      break;
    case U'x':
      out += "ks";
      break;
    case U'y':
      if (last) {
        out += "i";
      } else {
        out += after_vowel || (next && is_rule_vowel(*next)) ? "j" : "i";
      }
      break;
    case U'z':
      out += "s";
      break;
    case U'ñ':
      out += "ɲ";
      break;
    default:
      uni::append_utf8(out, c);  // a e f i k l m n o p s t w and the rest as written
  }
  return 1;
}

}  // namespace

std::string phonemize_spanish_run(std::string_view run) {
  return convert_run(run, kWholeWords, convert_at);
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
