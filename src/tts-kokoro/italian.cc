// Italian, one run at a time: a whole-word table, then digraphs, doubled consonants with the
// length mark, "sc" before e and i, and single letters (an accented vowel carries the stress).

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

// Converts a run of Italian text by handing it, together with the word table and convert_at, to
// the shared convert_run. convert_at reads from one position, appends phonemes and reports how
// many letters it used, between one and three. Its checks go from the most specific to the
// plainest, and each returns at once, so a letter reaches the final switch only if no digraph,
// doubling, "sc" or accent rule has claimed it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kWholeWords{{
    {"chiara", "kjˈaɾa"},
    {"ciao", "ʧˈao"},
    {"della", "dˌɛlla"},
    {"interamente", "interamˈente"},
    {"italiana", "italiˈana"},
    {"kokoro", "kokˈɔro"},
    {"questo", "kwˈesto"},
    {"resta", "rˈɛsta"},
    {"rust", "rˈust"},
    {"sciarpa", "ʃˈarpa"},
    {"sintesi", "sˈintezi"},
    {"test", "tˈɛst"},
    {"un", "ʊn"},
    {"vocale", "vokˈale"},
    {"è", "ˈɛ"},
}};

// Tried before the single letters, so the h of "ch" and "gh" keeps the consonant hard. "gli" uses
// up its i as well: "famiglia" gives "famiʎa".
constexpr std::array<std::pair<std::u32string_view, std::string_view>, 5> kDigraphs{{
    {U"ch", "k"},
    {U"qu", "kw"},
    {U"gli", "ʎ"},
    {U"gh", "g"},
    {U"gn", "ɲ"},
}};

// False when there is no next letter, so a final c or g is hard.
bool front_vowel(std::optional<char32_t> c) {
  return c && (*c == U'e' || *c == U'i');
}

std::optional<std::string_view> accented(char32_t c) {
  switch (c) {
    case U'à':
      return "a";
    case U'è':
    case U'é':
      return "e";
    case U'ì':
    case U'í':
      return "i";
    case U'ò':
    case U'ó':
      return "o";
    case U'ù':
    case U'ú':
      return "u";
    default:
      return std::nullopt;
  }
}

// Converts the letters from `i`; answers how many it consumed.
std::size_t convert_at(const std::u32string& w, std::size_t i, std::string& out) {
  const std::u32string_view rest = std::u32string_view(w).substr(i);
  for (const auto& [group, phonemes] : kDigraphs) {
    if (rest.starts_with(group)) {
      out += phonemes;
      return group.size();
    }
  }
  const char32_t c = w[i];
  const std::optional<char32_t> next =
      i + 1 < w.size() ? std::optional<char32_t>(w[i + 1]) : std::nullopt;
  // An empty next never equals c, so the last letter cannot count as doubled. "palla" gives
  // "palːa" and "pizza" gives "piʦːa"; doubled letters outside these lists go on to the later
  // rules one at a time.
  if (next == c) {
    if (std::u32string_view(U"lmnprst").find(c) != std::u32string_view::npos) {
      uni::append_utf8(out, c);
      out += "ː";
      return 2;
    }
    if (c == U'z') {
      out += "ʦː";
      return 2;
    }
  }
  if (c == U's' && (rest.starts_with(U"sce") || rest.starts_with(U"sci"))) {
    out += "ʃ";
    // The i is silent when a vowel follows: "lasciare" uses three letters and gives "laʃaɾe". In
    // "pesci" nothing follows, so two are used and the i is sounded next: "peʃi". The size test
    // must come before rest[3] is read.
    return rest.size() > 3 && rest[2] == U'i' && is_rule_vowel(rest[3]) ? 3 : 2;
  }
  if (const auto vowel = accented(c)) {
    append_stressed(out, *vowel);
    return 1;
  }
  switch (c) {
    case U'\'':
    case U'h':
    case U'\u2019':
      break;
    case U'c':
      out += front_vowel(next) ? "ʧ" : "k";
      break;
    case U'g':
      out += front_vowel(next) ? "ʤ" : "g";
      break;
    case U'q':
      out += "k";
      break;
    case U'r':
      // A tap after a vowel and a trill elsewhere: "mare" gives "maɾe", "treno" keeps "r". A
      // doubled r has already been handled above.
      out += i > 0 && is_rule_vowel(w[i - 1]) ? "ɾ" : "r";
      break;
    case U'z':
      out += "ʦ";
      break;
    default:
      uni::append_utf8(out, c);  // the other letters and digits as written
  }
  return 1;
}

}  // namespace

std::string phonemize_italian_run(std::string_view run) {
  return convert_run(run, kWholeWords, convert_at);
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
