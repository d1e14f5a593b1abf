// English word rules: whole-word rules first, then letter-to-sound rules left to right.
#include <string>
#include <utility>

#include "tts-kokoro/english_g2p.h"

namespace tessoru_tts_kokoro::g2p::english_g2p {
namespace {

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

// "y" counts as a vowel wherever this is asked: in syllable counts, around "th" and before "le".
// Input must already be lower-case.
bool is_vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

bool is_consonant(char c) {
  return c >= 'a' && c <= 'z' && !is_vowel(c);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// True for the empty string, so is_acronym checks the length first.
bool all_upper(std::string_view s) {
  for (char c : s) {
    if (!is_upper(c)) return false;
  }
  return true;
}

// Two to six capitals are spelled out; a longer word in capitals, such as "WARNING", goes on to
// the lexicon and the letter rules.
bool is_acronym(std::string_view s) {
  return s.size() >= 2 && s.size() <= 6 && all_upper(s);
}

bool is_single_upper(std::string_view s) {
  return s.size() == 1 && is_upper(s[0]);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}

// Vowel groups start syllables; a final "e" alone does not once one is counted, unless the word
// ends in "le" (make: 1, table: 2).
int count_syllables(std::string_view w) {
  int count = 0;
  const std::size_t n = w.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_vowel(w[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && is_vowel(w[i])) ++i;
    const bool final_e = start == n - 1 && w[start] == 'e';
    // The index is already past the vowel group, so continuing here can't loop. The count > 0 test
    // lets "be" keep its one syllable.
    if (final_e && count > 0 && !ends_with(w, "le")) continue;
    ++count;
  }
  return count;
}

// How many letters of the word a rule uses up, and the phonemes that replace them.
struct Match {
  std::size_t length;
  std::string_view phonemes;
};

using Rules = std::pair<std::string_view, std::string_view>;

// The first pattern in table order wins, so a longer pattern must stand before one that is its own
// beginning.
template <std::size_t N>
std::optional<Match> first_of(std::string_view w, std::size_t at, const Rules (&rules)[N]) {
  for (const auto& [pattern, phonemes] : rules) {
    if (starts_with(w, at, pattern)) return Match{pattern.size(), phonemes};
  }
  return std::nullopt;
}

// Tried before the other rules, so "ough" and "igh" are taken whole before "ou" or a lone "i" can
// match. The two tables differ in "ture" alone.
std::optional<Match> letter_groups(std::string_view w, std::size_t at, bool british) {
  static constexpr Rules kUs[] = {{"sion", "ʒən"}, {"sch", "sk"},  {"tion", "ʃən"}, {"ture", "ʧɚ"},
                                  {"tch", "ʧ"},    {"ough", "oʊ"}, {"eigh", "eɪ"},  {"igh", "aɪ"},
                                  {"ch", "ʧ"},     {"sh", "ʃ"}};
  static constexpr Rules kGb[] = {{"sion", "ʒən"}, {"sch", "sk"},  {"tion", "ʃən"}, {"ture", "ʧə"},
                                  {"tch", "ʧ"},    {"ough", "oʊ"}, {"eigh", "eɪ"},  {"igh", "aɪ"},
                                  {"ch", "ʧ"},     {"sh", "ʃ"}};
  return british ? first_of(w, at, kGb) : first_of(w, at, kUs);
}

std::optional<Match> consonant_pairs(std::string_view w, std::size_t at) {
  static constexpr Rules kBefore[] = {
      {"ck", "k"}, {"kn", "n"}, {"ng", "ŋ"}, {"wh", "w"}, {"wr", "ɹ"}};
  static constexpr Rules kAfter[] = {{"ph", "f"}, {"qu", "kw"}, {"ee", "iː"}, {"ea", "iː"}};
  if (auto m = first_of(w, at, kBefore)) return m;
  if (starts_with(w, at, "th")) {
    // "th" is voiced just between two vowel letters: "mother" gets ð, "think" gets θ. The bounds
    // tests come first, so neither neighbour is read outside the word.
    const bool between_vowels =
        at > 0 && is_vowel(w[at - 1]) && at + 2 < w.size() && is_vowel(w[at + 2]);
    return Match{2, between_vowels ? "ð" : "θ"};
  }
  return first_of(w, at, kAfter);
}

std::optional<Match> vowel_pairs(std::string_view w, std::size_t at) {
  static constexpr Rules kRules[] = {{"oo", "uː"}, {"oa", "oʊ"}, {"ai", "eɪ"}, {"ay", "eɪ"},
                                     {"oi", "ɔɪ"}, {"oy", "ɔɪ"}, {"ow", "aʊ"}, {"ou", "aʊ"}};
  return first_of(w, at, kRules);
}

// An ending matches when it is all that is left of the word, so "er" in "person" is not one. `out`
// holds the phonemes so far and is needed for "es".
std::optional<Match> word_endings(std::string_view w, std::size_t at, std::string_view out,
                                  bool british) {
  const std::string_view rest = w.substr(at);
  if (rest == "er") return Match{2, british ? "ə" : "ɚ"};
  if (rest == "or") return Match{2, british ? "ɔː" : "ɔɹ"};
  if (rest == "ar") return Match{2, british ? "ɑː" : "ɑɹ"};
  // After a vowel the rule steps aside: in "whale" the "l" is read alone and the final "e" is
  // silent, giving "weɪl".
  if (rest == "le" && at > 0 && !is_vowel(w[at - 1])) return Match{2, "əl"};
  if (rest == "ing") return Match{3, "ɪŋ"};
  // The letter before "ed" decides: "looked" ends in t, "added" in ɪd, "played" in d.
  if (rest == "ed" && at > 0) {
    const char before = w[at - 1];
    if (std::string_view("cfkpsx").find(before) != std::string_view::npos) return Match{2, "t"};
    if (before == 'd' || before == 't') return Match{2, "ɪd"};
    return Match{2, "d"};
  }
  // Here the sound decides, not the letter: the "x" of "boxes" has already given "ks", so the
  // suffix is ɪz.
  if (rest == "es" && at > 0) return Match{2, plural_suffix(out)};
  return std::nullopt;
}

std::string_view short_vowel(char c) {
  switch (c) {
    case 'a':
      return "æ";
    case 'e':
      return "ɛ";
    case 'i':
      return "ɪ";
    case 'o':
      return "ɑ";
    default:
      return "ʌ";
  }
}

std::string_view long_vowel(char c) {
  switch (c) {
    case 'a':
      return "eɪ";
    case 'e':
      return "iː";
    case 'i':
      return "aɪ";
    case 'o':
      return "oʊ";
    default:
      return "juː";
  }
}

// Makes "c" and "g" soft before e, i or y; false for the last letter of the word.
bool soft_next(std::string_view w, std::size_t at) {
  return at + 1 < w.size() && (w[at + 1] == 'e' || w[at + 1] == 'i' || w[at + 1] == 'y');
}

// One letter at `at`, appended to `out`.
void single_letter(std::string_view w, std::size_t at, std::string& out) {
  const char c = w[at];
  const std::size_t n = w.size();
  switch (c) {
    case '\'':
      return;
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u': {
      if (c == 'e' && at == n - 1) return;  // final e is silent
      // A vowel is long when exactly one consonant and a final "e" follow. In "make" the "a" is at
      // 1 and 1 + 3 equals the length 4, giving "meɪk". The length test comes first, so w[at + 1]
      // exists when it is read.
      const bool magic_e = at + 3 == n && w[n - 1] == 'e';
      if (magic_e && is_consonant(w[at + 1]) && w[at + 1] != 'y') {
        out += long_vowel(c);
      } else {
        out += short_vowel(c);
      }
      return;
    }
    case 'c':
      out += soft_next(w, at) ? "s" : "k";
      return;
    case 'g':
      out += soft_next(w, at) ? "ʤ" : "g";
      return;
    case 'j':
      out += "ʤ";
      return;
    case 'q':
      out += "k";
      return;
    case 'r':
      out += "ɹ";
      return;
    case 'x':
      out += "ks";
      return;
    case 's':
      if (at == n - 1 && n > 1) {
        // A final "s" follows the sound before it: "cats" ends in s, "dogs" in z.
        out += ends_with_voiceless(out) ? "s" : "z";
      } else {
        out += "s";
      }
      return;
    case 'y':
      // Three readings by position: j in "yes", i at the end of "happy", ɪ inside "gym".
      if (at == 0 && n > 1 && is_vowel(w[1])) {
        out += "j";
      } else if (at == n - 1) {
        out += "i";
      } else {
        out += "ɪ";
      }
      return;
    default:
      out.push_back(c);  // b d f h k l m n p t v w z stand for themselves, digits are copied
      return;
  }
}

std::string letters_to_sound(std::string_view w, bool british) {
  std::string out;
  // A word of two or more counted syllables gets its one stress mark at the very front, wherever
  // its vowel stands; shorter words get none.
  if (count_syllables(w) > 1) out = "ˈ";
  std::size_t at = 0;
  while (at < w.size()) {
    // The order of these four steps is part of the rules: the first match wins and its letters are
    // consumed. "knight" runs as "kn" to n, "igh" to aɪ and a single t, giving "naɪt". Every pass
    // consumes at least one letter, so the loop ends.
    std::optional<Match> m = letter_groups(w, at, british);
    if (!m) m = consonant_pairs(w, at);
    if (!m) m = vowel_pairs(w, at);
    if (!m) m = word_endings(w, at, out, british);
    if (m) {
      out += m->phonemes;
      at += m->length;
    } else {
      single_letter(w, at, out);
      ++at;
    }
  }
  return out;
}

std::string spell_acronym(std::string_view word, bool british) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // The last letter alone keeps primary stress: "USA" gives "jˌuːˌɛsˈeɪ".
    out += spell_letter(word[i], british, /*secondary=*/i + 1 < word.size());
  }
  return out;
}

// "the" before a vowel sound reads ði (British ðɪ).
std::string_view the_before(std::string_view next, bool british) {
  const std::string_view strong = british ? "ðɪ" : "ði";
  if (is_acronym(next)) {
    // An acronym is judged by the name of its first letter, not by its spelling: "FBI" starts with
    // ɛ and takes the strong form, "USA" starts with j and doesn't.
    return std::string_view("AEFHILMNORSX").find(next[0]) != std::string_view::npos ? strong : "ðə";
  }
  const std::string lower = ascii_lower(next);
  // These words start with a silent "h", which the first-letter test below would miss.
  if (lower == "hour" || lower == "heir" || lower == "honor" || lower == "honest") return strong;
  if (!lower.empty() && std::string_view("aeiou").find(lower[0]) != std::string_view::npos) {
    return strong;
  }
  return "ðə";
}

}  // namespace

bool starts_with(std::string_view word, std::size_t at, std::string_view pattern) {
  // The bounds test keeps substr from throwing when `at` lies past the end.
  return at <= word.size() && word.substr(at).starts_with(pattern);
}

bool ends_with_voiceless(std::string_view phonemes) {
  if (phonemes.empty()) return false;
  const char last = phonemes.back();
  if (last == 'f' || last == 'k' || last == 'p' || last == 't' || last == 's') return true;
  // These symbols take more than one byte, so comparing the last char, as above, can't find them.
  return phonemes.ends_with("θ") || phonemes.ends_with("ʃ") || phonemes.ends_with("ʧ");
}

std::string_view plural_suffix(std::string_view phonemes) {
  // Sibilants are tested first because s, ʃ and ʧ are voiceless too and would otherwise get "s".
  // Empty phonemes end up with "z".
  for (std::string_view sibilant : {"s", "z", "ʃ", "ʒ", "ʧ", "ʤ"}) {
    if (phonemes.ends_with(sibilant)) return "ɪz";
  }
  return ends_with_voiceless(phonemes) ? "s" : "z";
}

std::string phonemize_token_with_next(std::string_view raw, std::optional<std::string_view> next,
                                      bool british) {
  std::string word;
  word.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw.substr(i).starts_with("\u2019")) {
      word.push_back('\'');
      // The quote has three bytes: two are skipped here and the third by the loop's own step. With
      // a plain apostrophe in its place, the "'s" test below matches both spellings.
      i += 2;
    } else {
      word.push_back(raw[i]);
    }
  }
  if (word.empty()) return {};
  const std::string lower = ascii_lower(word);

  if (is_single_upper(word)) {
    // "A" and "I" are read as words when a next word follows that is not a single capital: "A cat"
    // gives ɐ, while "A B" or a final "A" gives the letter's name.
    if ((word == "A" || word == "I") && next && !is_single_upper(*next)) {
      return std::string(*lookup_word(lower, british));
    }
    return spell_letter(word[0], british);
  }
  // Comes before the lexicon, so a listed word written in two to six capitals is spelled out as
  // well.
  if (is_acronym(word)) return spell_acronym(word, british);
  if (lower == "the" && next) return std::string(the_before(*next, british));
  if (const auto known = lookup_word(lower, british)) return std::string(*known);
  // The stem is converted from the original spelling, not the lower-cased one, so "NASA's" still
  // spells out its acronym. Two characters are cut in both forms: "dogs'" becomes "dog" plus z.
  // Each recursion is shorter by two, and an empty stem returns at once.
  if (lower.size() >= 2 && (lower.ends_with("'s") || lower.ends_with("s'"))) {
    const std::string stem = phonemize_token_with_next(
        std::string_view(word).substr(0, word.size() - 2), std::nullopt, british);
    return stem + std::string(plural_suffix(stem));
  }
  return letters_to_sound(lower, british);
}

}  // namespace tessoru_tts_kokoro::g2p::english_g2p
