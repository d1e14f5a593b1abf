// French: the clause cut into words, blanks and punctuation; each word from its whole-word table,
// else its letter groups and letters, a silent final letter dropped, and the liaison consonant
// added when the next word (as written) starts with a vowel or h.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/punctuation.h"
#include "tts-kokoro/voice_letters.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

namespace uni = tessoru_base::unicode;

// Turns one clause of French text into a phoneme string. The clause is first cut into tokens, and
// phonemize_french then walks them in order: blanks and marks are copied to the output, while a
// word goes to word_phonemes together with the word after it, if just a blank lies between them.
// Table entries may carry stress marks; words built from letters get none. Nothing is kept between
// calls, and what one word learns of another is limited to that look at its successor, which
// decides the liaison.
struct Token {
  enum class Kind { word, blank, punctuation } kind;
  std::string text;  // the word as written, or the normalised punctuation mark
};

// A run of blanks becomes one blank token, and phonemize_french relies on this when it looks
// exactly two tokens ahead for the next word. Punctuation is not merged: two marks in a row give
// two tokens.
std::vector<Token> tokens_of(std::string_view clause) {
  std::vector<Token> tokens;
  for (char32_t c : uni::code_points(clause)) {
    if (uni::is_white_space(c)) {
      if (tokens.empty() || tokens.back().kind != Token::Kind::blank) {
        tokens.push_back({Token::Kind::blank, " "});
      }
    } else if (is_clause_punctuation(c)) {
      Token mark{Token::Kind::punctuation, {}};
      uni::append_utf8(mark.text, normalize_punctuation(c));
      tokens.push_back(std::move(mark));
    } else {
      if (tokens.empty() || tokens.back().kind != Token::Kind::word) {
        tokens.push_back({Token::Kind::word, {}});
      }
      uni::append_utf8(tokens.back().text, c);
    }
  }
  return tokens;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kWholeWords{{
    {"ami", "amˈi"},
    {"bonjour", "bɔ̃ʒˈuʁ"},
    {"ceci", "səsˌi"},
    {"est", "ɛ"},
    {"un", "œ̃"},
    {"test", "tˈɛst"},
    {"de", "də"},
    {"la", "la"},
    {"kokoro", "kokoʁˈo"},
    {"rust", "ɹˈʌst"},
    {"vous", "vu"},
    {"nous", "nu"},
    {"êtes", "ɛt"},
    {"très", "tʁɛ"},
    {"synthèse", "sɛ̃tˈɛz"},
    {"vocale", "vokˈal"},
    {"entièrement", "ɑ̃tjɛʁmˈɑ̃"},
    {"en", "ɑ̃"},
}};

// letters_of takes the first entry that fits, so a longer group must stand before its own
// beginning: "eaux" before "eau", "oin" before "oi". With "oi" first, "loin" would come out as
// "lwan" instead of "lwɛ̃".
constexpr std::array<std::pair<std::u32string_view, std::string_view>, 27> kLetterGroups{{
    {U"eaux", "o"}, {U"eau", "o"}, {U"ain", "ɛ̃"}, {U"ein", "ɛ̃"}, {U"oin", "wɛ̃"}, {U"ion", "jɔ̃"},
    {U"ill", "j"},  {U"ou", "u"},  {U"oi", "wa"}, {U"eu", "ø"},  {U"œu", "ø"},   {U"an", "ɑ̃"},
    {U"am", "ɑ̃"},   {U"en", "ɑ̃"},  {U"em", "ɑ̃"},  {U"on", "ɔ̃"},  {U"om", "ɔ̃"},   {U"un", "œ̃"},
    {U"um", "œ̃"},   {U"in", "ɛ̃"},  {U"im", "ɛ̃"},  {U"yn", "ɛ̃"},  {U"ym", "ɛ̃"},   {U"gn", "ɲ"},
    {U"ch", "ʃ"},   {U"ph", "f"},  {U"qu", "k"},
}};

// Words whose final letter is pronounced (or whose result is kept whole).
constexpr std::array<std::string_view, 10> kKeepFinal{"de", "le",  "me",   "se",   "ce",
                                                      "je", "que", "plus", "tous", "très"};

// Looked up by the lower-cased word, whichever way its phonemes were found. The consonant is put
// after them: "vous êtes" gives "vuz ɛt".
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kLiaison{{
    {"un", "n"},    {"est", "t"},  {"les", "z"},   {"des", "z"},   {"mes", "z"},  {"tes", "z"},
    {"ses", "z"},   {"nos", "z"},  {"vos", "z"},   {"mon", "n"},   {"ton", "n"},  {"son", "n"},
    {"bon", "n"},   {"deux", "z"}, {"sont", "z"},  {"vous", "z"},  {"nous", "z"}, {"petit", "t"},
    {"grand", "t"}, {"êtes", "z"}, {"trois", "z"}, {"leurs", "ʁ"},
}};

bool soft(char32_t next) {
  return next == U'e' || next == U'i' || next == U'y' || next == U'é';
}

void append_letter(std::string& out, char32_t c, std::optional<char32_t> next) {
  // With no next letter the hard sound is chosen, so a c at the end of a word gives "k".
  const bool is_soft = next && soft(*next);
  switch (c) {
    case U'\'':
    case U'h':
    case U'\u2019':
      return;
    case U'a':
    case U'à':
    case U'â':
      out += "a";
      return;
    case U'c':
      out += is_soft ? "s" : "k";
      return;
    case U'g':
      out += is_soft ? "ʒ" : "g";
      return;
    case U'e':
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
      out += "e";
      return;
    case U'i':
    case U'î':
    case U'ï':
      out += "i";
      return;
    case U'o':
    case U'ô':
      out += "o";
      return;
    case U'u':
    case U'ù':
    case U'û':
    case U'ü':
      out += "y";
      return;
    case U'j':
      out += "ʒ";
      return;
    case U'q':
      out += "k";
      return;
    case U'r':
      out += "ʁ";
      return;
    case U'x':
      out += "ks";
      return;
    case U'y':
      out += "j";
      return;
    default:
      uni::append_utf8(out, c);  // b d f k l m n p s t v w z as themselves, the rest unchanged
  }
}

std::string letters_of(const std::u32string& word) {
  std::string out;
  for (std::size_t i = 0; i < word.size();) {
    const std::u32string_view rest = std::u32string_view(word).substr(i);
    bool grouped = false;
    for (const auto& [group, phonemes] : kLetterGroups) {
      if (rest.starts_with(group)) {
        out += phonemes;
        i += group.size();
        grouped = true;
        break;
      }
    }
    if (grouped) continue;
    // The next letter is taken from the spelling even when it opens a group. In "cinq" the i
    // softens the c to "s" before "in" is read as one group, giving "sɛ̃k".
    const std::optional<char32_t> next =
        i + 1 < word.size() ? std::optional<char32_t>(word[i + 1]) : std::nullopt;
    append_letter(out, word[i], next);
    ++i;
  }
  return out;
}

// Looks at a single byte, which is enough because the listed letters are ASCII and the bytes of a
// multi-byte UTF-8 character are not. "café" ends in such a byte, so its é is kept.
bool silent_final_byte(char last) {
  return std::string_view("deptsx").find(last) != std::string_view::npos;
}

// The list holds lower-case letters and the next word is not lower-cased here, so a capital
// initial brings no liaison. An empty word brings none either.
bool starts_liaison(std::string_view written) {
  if (written.empty()) return false;
  std::size_t at = 0;
  const char32_t first = uni::next_code_point(written, at);
  return std::u32string_view(U"aehiouyàâäèéêëîïôöùûüœ").find(first) != std::u32string_view::npos;
}

std::string word_phonemes(std::string_view written, std::optional<std::string_view> next_word) {
  const std::string lower = lower_utf8(written);
  std::string out;
  if (const auto whole = whole_word(kWholeWords, lower)) {
    out = *whole;
  } else {
    out = letters_of(uni::code_points(lower));
    const bool keep = std::ranges::find(kKeepFinal, std::string_view(lower)) != kKeepFinal.end();
    // The spelling decides and the output is shortened: "petit" becomes "peti". "le" is in
    // kKeepFinal, so it stays "le" and does not shrink to "l".
    if (!keep && !lower.empty() && silent_final_byte(lower.back())) drop_last_code_point(out);
  }
  // Comes after the final letter has been dropped; the other way round, the drop would remove the
  // liaison consonant. "petit" before "ami" goes from "peti" back to "petit".
  if (next_word && starts_liaison(*next_word)) {
    if (const auto consonant = whole_word(kLiaison, lower)) out += *consonant;
  }
  return out;
}

}  // namespace

std::string phonemize_french(std::string_view clause) {
  const std::vector<Token> tokens = tokens_of(clause);
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind != Token::Kind::word) {
      out += token.text;
      continue;
    }
    std::optional<std::string_view> next_word;
    // Any punctuation between two words breaks the pattern word, blank, word and so prevents the
    // liaison. The view points into tokens, which stays unchanged for the whole loop.
    if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::Kind::blank &&
        tokens[i + 2].kind == Token::Kind::word) {
      next_word = tokens[i + 2].text;
    }
    out += word_phonemes(token.text, next_word);
  }
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
