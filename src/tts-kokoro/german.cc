// German, one word at a time: a whole-word table, then a suffix, a prefix or a compound part
// split off (each part converted again), then the letter rules with long vowels before h and in
// open syllables, final devoicing and the two sounds of "ch".

#include "tts-kokoro/german.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/voice_letters.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

namespace uni = tessoru_base::unicode;
using Pair = std::pair<std::string_view, std::string_view>;

// Converts a German word by taking it apart until a table or the letter rules can finish it.
// phonemize_german_word calls itself on the pieces, and since a piece is shorter than the word it
// came from, the recursion ends. Each piece is treated as a word of its own, so the whole-word
// table and the rules for word start and word end apply at the seams too. Whatever cannot be split
// goes to letter_rules, which tries kGroups at each position before letter_at, both leaning on the
// context tests shared through the header.
constexpr std::array<Pair, 20> kWholeWords{{
    {"hallo", "hˈaloː"},
    {"dies", "diːs"},
    {"ist", "ɪst"},
    {"in", "ɪn"},
    {"ein", "aɪn"},
    {"der", "dɛɾ"},
    {"und", "ʊnt"},
    {"gut", "ɡˈuːt"},
    {"bleiben", "blˈaɪbən"},
    {"bleibt", "blˈaɪpt"},
    {"sprach", "ʃpʁaːχ"},
    {"überraschend", "ˌyːbɜrˈaʃənt"},
    {"test", "tˈɛst"},
    {"schön", "ʃøːn"},
    {"kokoro", "koːkˈoːroː"},
    {"rust", "rˈʊst"},
    {"synthese", "zyntˈeːzə"},
    {"sport", "ʃpɔʁt"},
    {"vollständig", "fˈɔlʃtˌɛndɪç"},
    {"implementiert", "ˌɪmpleːməntˈiːɾt"},
}};

// One suffix is removed per call and the stem goes round again, so suffixes can stack:
// "möglichkeit" loses "keit", then "lich", and ends as "møk" + "lɪç" + "kaɪt". The g turns to "k"
// because it closes the piece "mög".
constexpr std::array<Pair, 6> kSuffixes{{
    {"schaft", "ʃaft"},
    {"keit", "kaɪt"},
    {"heit", "haɪt"},
    {"lich", "lɪç"},
    {"ung", "ʊŋ"},
    {"nis", "nɪs"},
}};

constexpr std::array<Pair, 5> kPrefixes{{
    {"über", "yːbɐ"},
    {"ver", "fɛɐ"},
    {"ent", "ɛnt"},
    {"zer", "ʦɛɐ"},
    {"miss", "mɪs"},
}};

// The list order decides which part is looked for first, and the split is made before the part.
// What follows the part stays with it and is converted in the same call.
constexpr std::array<std::string_view, 5> kCompoundParts{"synthese", "sport", "werk", "art",
                                                         "frau"};

// Letters that are read together, and the place in the word where that reading holds. No two
// entries of kGroups can match at the same position, so their order there does not affect the
// result.
struct Group {
  std::u32string_view letters;
  std::string_view phonemes;
  // hushed_s asks german_should_hush_s, word_end needs the group to close the word, and
  // word_end_not_start also needs a letter before it.
  enum class When { always, hushed_s, word_end, word_end_not_start } when;
};

constexpr std::array<Group, 17> kGroups{{
    {U"ng", "ŋ", Group::When::always},
    {U"nk", "ŋk", Group::When::always},
    {U"pf", "pf", Group::When::always},
    {U"sp", "ʃp", Group::When::hushed_s},
    {U"st", "ʃt", Group::When::hushed_s},
    {U"sch", "ʃ", Group::When::always},
    {U"tsch", "ʧ", Group::When::always},
    {U"au", "aʊ", Group::When::always},
    {U"ei", "aɪ", Group::When::always},
    {U"ie", "iː", Group::When::always},
    {U"eu", "ɔʏ", Group::When::always},
    {U"äu", "ɔʏ", Group::When::always},
    {U"qu", "kv", Group::When::always},
    {U"ph", "f", Group::When::always},
    {U"er", "ɐ", Group::When::word_end_not_start},
    {U"ig", "ɪç", Group::When::word_end},
    {U"en", "ən", Group::When::word_end_not_start},
}};

bool group_applies(const Group& g, const std::u32string& w, std::size_t i) {
  if (!std::u32string_view(w).substr(i).starts_with(g.letters)) return false;
  const bool at_end = i + g.letters.size() == w.size();
  switch (g.when) {
    case Group::When::always:
      return true;
    case Group::When::hushed_s:
      return german_should_hush_s(w.data(), w.size(), i);
    case Group::When::word_end:
      return at_end;
    case Group::When::word_end_not_start:
      // A word that is nothing but the group keeps its full sound: "er" gives "eʁ", while "wasser"
      // ends in "ɐ" and gives "vasɐ".
      return at_end && i > 0;
  }
  return false;
}

std::size_t char_count(std::string_view s) {
  return uni::char_count(s);
}

// Converts one character (or a doubled pair) from `i`; answers how many it consumed.
std::size_t letter_at(const std::u32string& w, std::size_t i, std::string& out) {
  const char32_t c = w[i];
  const std::size_t n = w.size();
  const bool last = i + 1 == n;
  const char32_t next = last ? 0 : w[i + 1];  // 0: no next character

  // These doubled consonants sound once and are consumed as a pair, so "bett" gives "bet".
  // Returning here also keeps them away from the end-of-word devoicing in the switch.
  if (!last && next == c) {
    if (std::u32string_view(U"bdfgklmnpst").find(c) != std::u32string_view::npos) {
      uni::append_utf8(out, c);
      return 2;
    }
    if (c == U'r') {
      out += "ʁ";
      return 2;
    }
    // Doubled vowels and other doubled letters fall to the single rules, one at a time.
  }
  switch (c) {
    case U'a':
    case U'e':
    case U'i':
    case U'o':
    case U'u':
      if (c == U'e' && last) {
        out += "ə";
        return 1;
      }
      uni::append_utf8(out, c);
      // The h only marks length and is consumed with its vowel: "sohn" gives "soːn". Without the
      // return of 2 the h would be visited again.
      if (!last && next == U'h') {
        out += "ː";
        return 2;
      }
      // "name" has an a followed by m and then e, so it is lengthened: "naːmə".
      if (german_has_open_syllable(w.data(), n, i)) out += "ː";
      return 1;
    case U'ä':
    case U'ö':
    case U'ü':
      out += c == U'ä' ? "ɛ" : c == U'ö' ? "ø" : "y";
      if (!last && next == U'h') {
        out += "ː";
        return 2;
      }
      return 1;
    case U'b':
      // b, d and g harden only as the last letter of the piece being converted: "hund" gives
      // "hunt", "hunde" gives "hundə".
      out += last ? "p" : "b";
      return 1;
    case U'd':
      out += last ? "t" : "d";
      return 1;
    case U'g':
      out += last ? "k" : "g";
      return 1;
    case U'c':
      if (!last && std::u32string_view(U"eiyäöü").find(next) != std::u32string_view::npos) {
        out += "ʦ";
        return 1;
      }
      if (!last && next == U'h') {
        uni::append_utf8(out, german_ch_sound(w.data(), n, i));
        return 2;
      }
      out += "k";
      return 1;
    case U'h':
      // Catches an h that was not consumed with its vowel, such as one after a group: in "reihe"
      // the group "ei" is read first, then the h is silent, giving "ʁaɪə".
      if (!(i > 0 && is_rule_vowel(w[i - 1]))) out += "h";
      return 1;
    case U'q':
      out += "k";
      return 1;
    case U'r':
      out += "ʁ";
      return 1;
    case U's':
      // Voiced only between two vowels: "rose" gives "ʁoːzə". The test of last comes before next
      // is used, as next is 0 at the end.
      out += i > 0 && is_rule_vowel(w[i - 1]) && !last && is_rule_vowel(next) ? "z" : "s";
      return 1;
    case U'v':
      out += "f";
      return 1;
    case U'w':
      out += "v";
      return 1;
    case U'x':
      out += "ks";
      return 1;
    case U'z':
      out += "ʦ";
      return 1;
    case U'ß':
      out += "s";
      return 1;
    default:
      uni::append_utf8(out, c);  // f j k l m n p t y and anything else as written
      return 1;
  }
}

// Groups get the first try at each position; otherwise "sch" would be read as s followed by "ch".
// Both branches move i forward by at least one, so the loop ends.
std::string letter_rules(const std::u32string& w) {
  std::string out;
  for (std::size_t i = 0; i < w.size();) {
    bool grouped = false;
    for (const Group& g : kGroups) {
      if (group_applies(g, w, i)) {
        out += g.phonemes;
        i += g.letters.size();
        grouped = true;
        break;
      }
    }
    if (!grouped) i += letter_at(w, i, out);
  }
  return out;
}

}  // namespace

char32_t german_ch_sound(const char32_t* chars, std::size_t count, std::size_t index) {
  (void)count;
  if (index == 0) return U'χ';
  const char32_t before = chars[index - 1];
  const char32_t two_before = index >= 2 ? chars[index - 2] : 0;  // 0: the word's start
  if (two_before == U'a' && before == U'u') return U'χ';
  if (std::u32string_view(U"eilnryäèéêöü").find(before) != std::u32string_view::npos) {
    return U'ç';
  }
  // A u before the "ch" does not settle the sound, so the letter before it is needed: "euch" has
  // an e there and gets "ç", "buch" has a b and falls through to "χ".
  if ((two_before == U'ä' && before == U'u') || (two_before == U'e' && before == U'u') ||
      (two_before == U'e' && before == U'i')) {
    return U'ç';
  }
  return U'χ';
}

bool german_should_hush_s(const char32_t* chars, std::size_t count, std::size_t index) {
  // The length test comes first, so the read of the following character stays inside the word.
  if (index + 1 >= count || chars[index] != U's') return false;
  if (chars[index + 1] != U'p' && chars[index + 1] != U't') return false;
  if (index == 0) return true;
  const char32_t before = chars[index - 1];
  return !is_rule_vowel(before) && before != U's';
}

bool german_has_open_syllable(const char32_t* chars, std::size_t count, std::size_t index) {
  // Needs index + 2 to be inside the word before either character is read; a vowel with a single
  // letter after it is therefore never counted as open.
  return index + 2 < count && !is_rule_vowel(chars[index + 1]) && is_rule_vowel(chars[index + 2]);
}

std::string phonemize_german_word(std::string_view run) {
  const std::string word = lower_utf8(run);
  if (const auto phonemes = whole_word(kWholeWords, word)) return std::string(*phonemes);
  for (const auto& [suffix, phonemes] : kSuffixes) {
    if (word.ends_with(suffix)) {
      const std::string_view stem = std::string_view(word).substr(0, word.size() - suffix.size());
      // Counts characters, not bytes, so an umlaut counts once. A stem of a single character is
      // not split off, and the word goes on to the later steps.
      if (char_count(stem) > 1) return phonemize_german_word(stem) + std::string(phonemes);
    }
  }
  for (const auto& [prefix, phonemes] : kPrefixes) {
    if (word.starts_with(prefix)) {
      const std::string_view rest = std::string_view(word).substr(prefix.size());
      // Three characters must remain, which keeps "ente" from being split into "ent" and "e".
      if (char_count(rest) > 2) {
        std::string converted = phonemize_german_word(rest);
        // The stress goes on the part after the prefix, unless that part already brought its own
        // from a table: "verstehen" gives "fɛɐˈʃteːən", "verbleiben" gives "fɛɐblˈaɪbən".
        if (converted.find("ˈ") == std::string::npos) converted.insert(0, "ˈ");
        return std::string(phonemes) + converted;
      }
    }
  }
  for (std::string_view part : kCompoundParts) {
    const std::size_t at = word.find(part);
    // The offset is in bytes. A part found at the very start is not split off, which is also what
    // stops the recursion: "handwerk" splits into "hand" and "werk", and "werk" then finds itself
    // at 0 and goes to the letter rules, giving "hantveʁk".
    if (at != std::string::npos && at >= 3) {
      return phonemize_german_word(std::string_view(word).substr(0, at)) +
             phonemize_german_word(std::string_view(word).substr(at));
    }
  }
  return letter_rules(uni::code_points(word));
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
