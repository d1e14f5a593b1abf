// Portuguese, one run at a time: a whole-word table, then final "ão", digraphs, nasal vowels
// before m or n, and single letters (an accented vowel carries the stress).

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

constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kWholeWords{{
    {"a", "ɐ"},
    {"casa", "kˈazɐ"},
    {"da", "dɐ"},
    {"de", "dɨ"},
    {"do", "dʊ"},
    {"é", "ɛ"},
    {"em", "ẽ"},
    {"essa", "ˈɛsɐ"},
    {"este", "ˈɛʃtɨ"},
    {"fala", "fˈalɐ"},
    {"implementada", "ˌimplementˈadɐ"},
    {"inteiramente", "ĩteɾamˈẽtɨ"},
    {"kokoro", "kokˈɔɾo"},
    {"mar", "mˈaɹ"},
    {"não", "nˈɐ̃w"},
    {"olá", "ɔlˈa"},
    {"rust", "ʁˈuʃt"},
    {"síntese", "sˈiŋtɨzɨ"},
    {"teste", "tˈɛʃtɨ"},
    {"um", "ũŋ"},
    {"usa", "ˈuzɐ"},
}};

constexpr std::array<std::pair<std::u32string_view, std::string_view>, 6> kDigraphs{{
    {U"ch", "ʃ"},
    {U"lh", "ʎ"},
    {U"nh", "ɲ"},
    {U"qu", "k"},
    {U"rr", "ʁ"},
    {U"ss", "s"},
}};

// The written base of a vowel that turns nasal before m or n.
std::optional<std::string_view> nasal_base(char32_t c) {
  switch (c) {
    case U'a':
    case U'á':
    case U'â':
      return "a";
    case U'e':
    case U'é':
    case U'ê':
      return "e";
    case U'i':
    case U'í':
      return "i";
    case U'o':
    case U'ó':
    case U'ô':
    case U'õ':
      return "o";
    case U'ã':
      return "ɐ";
    case U'u':
    case U'ú':
      return "u";
    default:
      return std::nullopt;
  }
}

// The stressed vowels and what they are written as.
std::optional<std::string_view> stressed(char32_t c) {
  switch (c) {
    case U'ã':
      return "ɐ̃";
    case U'õ':
      return "o\u0303";
    case U'á':
      return "a";
    case U'é':
    case U'ê':
      return "e";
    case U'í':
      return "i";
    case U'ó':
    case U'ô':
      return "o";
    case U'ú':
      return "u";
    default:
      return std::nullopt;
  }
}

bool front(std::optional<char32_t> c) {
  return c && std::u32string_view(U"eiéêí").find(*c) != std::u32string_view::npos;
}

// Converts the letters from `i`; answers how many it consumed (everything for a final "ão").
std::size_t convert_at(const std::u32string& w, std::size_t i, std::string& out) {
  const std::u32string_view rest = std::u32string_view(w).substr(i);
  if (rest == U"ão") {
    append_stressed(out, "ɐ̃w");
    return 2;
  }
  for (const auto& [group, phonemes] : kDigraphs) {
    if (rest.starts_with(group)) {
      out += phonemes;
      return group.size();
    }
  }
  const char32_t c = w[i];
  const std::optional<char32_t> next =
      i + 1 < w.size() ? std::optional<char32_t>(w[i + 1]) : std::nullopt;
  const bool last = !next;
  const bool after_vowel = i > 0 && is_rule_vowel(w[i - 1]);
  if (const auto base = nasal_base(c);
      base && (next == U'm' || next == U'n') && (i + 2 >= w.size() || !is_rule_vowel(w[i + 2]))) {
    out += *base;
    out += "\u0303";
    return 2;
  }
  if (const auto vowel = stressed(c)) {
    append_stressed(out, *vowel);
    return 1;
  }
  switch (c) {
    case U'\'':
    case U'h':
    case U'\u2019':
      break;
    case U'â':
      out += "a";
      break;
    case U'c':
      out += front(next) ? "s" : "k";
      break;
    case U'g':
      out += front(next) ? "ʒ" : "g";
      break;
    case U'j':
      out += "ʒ";
      break;
    case U'k':
    case U'q':
      out += "k";
      break;
    case U'r':
      out += next && is_rule_vowel(*next) ? "ɾ" : "ʁ";
      break;
    case U's':
      if (after_vowel && next && is_rule_vowel(*next)) {
        out += "z";
      } else if (after_vowel && last) {
        out += "ʃ";
      } else {
        out += "s";
      }
      break;
    case U'x':
      out += "ʃ";
      break;
    case U'z':
      out += last ? "ʃ" : "z";
      break;
    case U'ç':
      out += "s";
      break;
    default:
      uni::append_utf8(out, c);  // a b d e f i l m n o p t u v and the rest as written
  }
  return 1;
}

}  // namespace

std::string phonemize_portuguese_run(std::string_view run) {
  return convert_run(run, kWholeWords, convert_at);
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
