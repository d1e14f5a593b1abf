/*
 * Turns kana text into blank-separated phone tokens in one pass. The text is decoded to code
 * points, each is shifted to katakana, and the loop tries a two-kana sound first, then the table
 * of single kana, and last passes the character through. Tokens holds the output string and
 * decides where blanks go, so calls must reach it in text order. The lookup helpers keep no state
 * and answer nullopt when a kana or pair has no entry.
 */
#include "tts-kokoro/kana_phones.h"

#include <array>
#include <optional>

#include "base/unicode.h"

namespace tessoru_tts_kokoro::g2p {
namespace {

// Both views refer to string literals, so a Mora can be copied and returned freely.
struct Mora {
  std::string_view consonant;  // empty for a bare vowel
  std::string_view vowel;      // empty for ン and ッ, whose one token is the consonant
};

// The two bounds size the table and offset its index: U+30A1 to U+30FA is 90 entries, so adding or
// dropping a row breaks every later kana.
constexpr char32_t kFirst = U'ァ';  // U+30A1
constexpr char32_t kLast = U'ヺ';   // U+30FA

// U+30A1 … U+30FA in code-point order.
constexpr std::array<Mora, kLast - kFirst + 1> kSingle = {{
    {"", "a"},  {"", "a"},  {"", "i"},   {"", "i"},  {"", "u"},  {"", "u"},
    {"", "e"},  {"", "e"},  {"", "o"},   {"", "o"},  // ァ…オ
    {"k", "a"}, {"g", "a"}, {"k", "i"},  {"g", "i"}, {"k", "u"}, {"g", "u"},
    {"k", "e"}, {"g", "e"}, {"k", "o"},  {"g", "o"},  // カ…ゴ
    {"s", "a"}, {"z", "a"}, {"sh", "i"}, {"j", "i"}, {"s", "u"}, {"z", "u"},
    {"s", "e"}, {"z", "e"}, {"s", "o"},  {"z", "o"},  // サ…ゾ
    {"t", "a"}, {"d", "a"}, {"ch", "i"}, {"j", "i"}, {"q", ""},  {"ts", "u"},
    {"z", "u"}, {"t", "e"}, {"d", "e"},  {"t", "o"}, {"d", "o"},  // タ…ド
    {"n", "a"}, {"n", "i"}, {"n", "u"},  {"n", "e"}, {"n", "o"},  // ナ…ノ
    {"h", "a"}, {"b", "a"}, {"p", "a"},  {"h", "i"}, {"b", "i"}, {"p", "i"},
    {"f", "u"}, {"b", "u"}, {"p", "u"},  {"h", "e"}, {"b", "e"}, {"p", "e"},
    {"h", "o"}, {"b", "o"}, {"p", "o"},                                       // ハ…ポ
    {"m", "a"}, {"m", "i"}, {"m", "u"},  {"m", "e"}, {"m", "o"},              // マ…モ
    {"y", "a"}, {"y", "a"}, {"y", "u"},  {"y", "u"}, {"y", "o"}, {"y", "o"},  // ャ…ヨ
    {"r", "a"}, {"r", "i"}, {"r", "u"},  {"r", "e"}, {"r", "o"},              // ラ…ロ
    {"w", "a"}, {"w", "a"}, {"", "i"},   {"", "e"},  {"", "o"},  {"N", ""},   // ヮ…ン
    {"b", "u"}, {"k", "a"}, {"k", "e"},                                       // ヴ ヵ ヶ
    {"b", "a"}, {"b", "i"}, {"b", "e"},  {"b", "o"},                          // ヷ…ヺ
}};

// The blocks lie 0x60 apart: ぁ U+3041 becomes ァ U+30A1 and ゖ U+3096 becomes ヶ U+30F6, so a shifted
// kana always falls inside kSingle.
char32_t to_katakana(char32_t c) {
  return c >= U'ぁ' && c <= U'ゖ' ? c + 0x60 : c;
}

// The vowel a small kana gives as the second kana of a sound.
std::optional<std::string_view> small_vowel(char32_t c) {
  switch (c) {
    case U'ャ':
    case U'ァ':
      return "a";
    case U'ュ':
    case U'ゥ':
      return "u";
    case U'ョ':
    case U'ォ':
      return "o";
    case U'ィ':
      return "i";
    case U'ェ':
      return "e";
    default:
      return std::nullopt;
  }
}

// The consonant of an i-row kana before ャ, ュ, ョ or ェ.
std::optional<std::string_view> palatal(char32_t c) {
  switch (c) {
    case U'キ':
      return "ky";
    case U'ギ':
      return "gy";
    case U'ニ':
      return "ny";
    case U'ヒ':
      return "hy";
    case U'ビ':
      return "by";
    case U'ピ':
      return "py";
    case U'ミ':
      return "my";
    case U'リ':
      return "ry";
    case U'シ':
      return "sh";
    case U'ジ':
      return "j";
    case U'チ':
      return "ch";
    case U'ヂ':
      return "dy";
    default:
      return std::nullopt;
  }
}

// The consonant of a kana before a small vowel ァ ィ ゥ ェ ォ, for the sounds that exist.
std::optional<std::string_view> before_small_vowel(char32_t c, char32_t small) {
  switch (c) {
    case U'フ':
      // フゥ is no pair, so its kana are read one by one as "f u u".
      return small == U'ゥ' ? std::nullopt : std::optional<std::string_view>("f");
    case U'ヴ':
      return "b";
    case U'ウ':
      return small == U'ィ' || small == U'ェ' || small == U'ォ'
                 ? std::optional<std::string_view>("w")
                 : std::nullopt;
    case U'ツ':
      return small == U'ゥ' ? std::nullopt : std::optional<std::string_view>("ts");
    case U'テ':
      return small == U'ィ' ? std::optional<std::string_view>("t") : std::nullopt;
    case U'デ':
      return small == U'ィ' ? std::optional<std::string_view>("d") : std::nullopt;
    case U'ト':
      return small == U'ゥ' ? std::optional<std::string_view>("t") : std::nullopt;
    case U'ド':
      return small == U'ゥ' ? std::optional<std::string_view>("d") : std::nullopt;
    case U'イ':
      return small == U'ェ' ? std::optional<std::string_view>("y") : std::nullopt;
    case U'ス':
      return small == U'ィ' ? std::optional<std::string_view>("s") : std::nullopt;
    case U'ズ':
      return small == U'ィ' ? std::optional<std::string_view>("z") : std::nullopt;
    default:
      return std::nullopt;
  }
}

// Reads a kana and the small kana after it as one mora, or answers nullopt so that the caller
// reads the first kana alone. チェ gives "ch e" through palatal, ツァ gives "ts a" through
// before_small_vowel.
std::optional<Mora> two_kana(char32_t first, char32_t small) {
  const auto vowel = small_vowel(small);
  if (!vowel) return std::nullopt;
  const bool y_sound = small == U'ャ' || small == U'ュ' || small == U'ョ';
  // ェ is tried here first but may still fall through: シェ ends here as "sh e", while フェ has no
  // palatal entry and gets "f e" below.
  if (y_sound || small == U'ェ') {
    if (const auto c = palatal(first)) return Mora{*c, *vowel};
  }
  if (small == U'ュ' && first == U'デ') return Mora{"dy", "u"};
  if (small == U'ュ' && first == U'ヴ') return Mora{"by", "u"};
  // before_small_vowel refuses only ゥ after フ and ツ, and nothing after ヴ. Without this return フュ
  // would shrink to "f u" instead of being read as "f u y u".
  if (y_sound) return std::nullopt;
  if (const auto c = before_small_vowel(first, small)) return Mora{*c, *vowel};
  return std::nullopt;
}

// The range check must precede the subtraction, which would otherwise index outside the table.
// Kanji, Latin letters and punctuation end here as nullopt.
std::optional<Mora> single(char32_t c) {
  if (c < kFirst || c > kLast) return std::nullopt;
  return kSingle[c - kFirst];
}

class Tokens {
 public:
  // An empty half adds no token, so ア gives just "a" and ッ just "q".
  void mora(const Mora& m) {
    if (!m.consonant.empty()) push(m.consonant);
    if (!m.vowel.empty()) push(m.vowel);
    passthrough_ = false;
  }
  // ー lengthens the token before it (or stands alone at the start).
  void lengthen() { out_.push_back(':'); }
  // A blank is written only when a mora or a leading ー came before: "カAB" becomes "k a AB".
  void other(char32_t c) {
    if (!passthrough_ && !out_.empty()) out_.push_back(' ');
    tessoru_base::unicode::append_utf8(out_, c);
    passthrough_ = true;
  }
  std::string take() { return std::move(out_); }

 private:
  void push(std::string_view token) {
    if (!out_.empty()) out_.push_back(' ');
    out_ += token;
  }
  std::string out_;
  // True while the last character added, ー aside, was passed through. lengthen leaves it as it is,
  // so "AーB" stays one token, "A:B".
  bool passthrough_ = false;
};

}  // namespace

std::string kana_to_phones(std::string_view kana) {
  const std::u32string s = tessoru_base::unicode::code_points(kana);
  Tokens tokens;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Shifting comes before all lookups, since their cases list katakana only.
    const char32_t c = to_katakana(s[i]);
    if (c == U'ー') {
      tokens.lengthen();
      continue;
    }
    if (i + 1 < s.size()) {
      // Pairs go first, or キャ would come out as "k i y a" instead of "ky a".
      if (const auto m = two_kana(c, to_katakana(s[i + 1]))) {
        tokens.mora(*m);
        // Skips the small kana, which the pair has already used; the loop's own step skips the
        // first.
        ++i;
        continue;
      }
    }
    if (const auto m = single(c)) {
      tokens.mora(*m);
    } else {
      tokens.other(c);
    }
  }
  return tokens.take();
}

}  // namespace tessoru_tts_kokoro::g2p
