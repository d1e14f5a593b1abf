// Mandarin, one run at a time: the run read as pinyin syllables (six phrases with their own
// readings, then ICU's Han-to-pinyin transliteration character by character) and Latin stretches,
// tone sandhi, then each syllable written as IPA with its tone arrow.

#include "tts-kokoro/chinese.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <array>
#include <memory>
#include <mutex>

#include "base/unicode.h"
#include "tts-kokoro/english_g2p.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/voice_letters.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

namespace uni = tessoru_base::unicode;
using Pair = std::pair<std::string_view, std::string_view>;

// Each reading ends in its tone digit, as the transliterator's answers do, so both go through
// push_syllable. The array holds two readings, one for each character of a two-character phrase.
struct Phrase {
  std::u32string_view characters;
  std::array<std::string_view, 2> readings;
};

// Searched in order before any single character is read, because one character alone cannot show
// which reading is meant: 重 is chong2 in 重庆 but zhong4 in 重要.
constexpr std::array<Phrase, 6> kPhrases{{
    {U"重庆", {"chong2", "qing4"}},
    {U"银行", {"yin2", "hang2"}},
    {U"音乐", {"yin1", "yue4"}},
    {U"重要", {"zhong4", "yao4"}},
    {U"长大", {"zhang3", "da4"}},
    {U"长城", {"chang2", "cheng2"}},
}};

// Keys carry no tone digit. These are tried before the split into initial and final: y and w have
// no row in kInitials, and "zhi" would otherwise come out as ʧ plus the plain final "i".
constexpr std::array<Pair, 30> kWholeSyllables{{
    {"ri", "ɻ"},    {"zi", "ʦz"},    {"ci", "ʦʰz"},   {"si", "sz"},    {"yi", "i"},
    {"ya", "ja"},   {"ye", "jɛ"},    {"yu", "y"},     {"wu", "u"},     {"wa", "wa"},
    {"wo", "wo"},   {"zhi", "ʧɻ"},   {"chi", "ʧʰɻ"},  {"shi", "ʃɻ"},   {"yan", "jɛn"},
    {"yao", "jau"}, {"yin", "in"},   {"you", "jou"},  {"yue", "yɛ"},   {"yun", "yn"},
    {"wai", "wai"}, {"wan", "wan"},  {"wei", "wei"},  {"wen", "wən"},  {"yang", "jɑŋ"},
    {"ying", "iŋ"}, {"yong", "jʊŋ"}, {"yuan", "yɛn"}, {"wang", "wɑŋ"}, {"weng", "wəŋ"},
}};

// Must hold a row for each initial that syllable_ipa can cut off, since the result of that lookup
// is dereferenced unchecked.
constexpr std::array<Pair, 21> kInitials{{
    {"zh", "ʧ"}, {"ch", "ʧʰ"}, {"sh", "ʃ"}, {"b", "p"}, {"p", "pʰ"}, {"m", "m"},  {"f", "f"},
    {"d", "t"},  {"t", "tʰ"},  {"n", "n"},  {"l", "l"}, {"g", "k"},  {"k", "kʰ"}, {"h", "χ"},
    {"j", "ʨ"},  {"q", "ʨʰ"},  {"x", "ɕ"},  {"r", "ɻ"}, {"z", "ʦ"},  {"c", "ʦʰ"}, {"s", "s"},
}};

// Keys use "v" for ü, so a syllable has to pass through with_v_for_u_umlaut before its final is
// looked up here.
constexpr std::array<Pair, 35> kFinals{{
    {"a", "a"},     {"e", "ɤ"},     {"i", "i"},      {"o", "o"},      {"u", "u"},
    {"v", "y"},     {"ai", "ai"},   {"an", "an"},    {"ao", "au"},    {"ei", "ei"},
    {"en", "ən"},   {"er", "ɚ"},    {"ia", "ja"},    {"ie", "jɛ"},    {"in", "in"},
    {"iu", "jou"},  {"ou", "ou"},   {"ua", "wa"},    {"ui", "wei"},   {"un", "wən"},
    {"uo", "wo"},   {"ve", "yɛ"},   {"vn", "yn"},    {"ang", "ɑŋ"},   {"eng", "əŋ"},
    {"ian", "jɛn"}, {"iao", "jau"}, {"ing", "iŋ"},   {"ong", "ʊŋ"},   {"uai", "wai"},
    {"uan", "wan"}, {"van", "yɛn"}, {"iang", "jɑŋ"}, {"iong", "jʊŋ"}, {"uang", "wɑŋ"},
}};

std::string_view tone_arrow(std::uint8_t tone) {
  switch (tone) {
    case 1:
      return "→";
    case 2:
      return "↗";
    case 3:
      return "↓";
    case 4:
      return "↘";
    // Tone 5, the neutral tone, gets no arrow, and neither does any digit outside 1 to 4.
    default:
      return "";
  }
}

// "ü" and "u:" are both the pinyin ü, written "v" in the tables.
std::string with_v_for_u_umlaut(std::string_view syllable) {
  std::string out;
  for (std::size_t i = 0; i < syllable.size();) {
    if (syllable.substr(i).starts_with("ü")) {
      out += 'v';
      // Skips the whole UTF-8 sequence of "ü", which is longer than one byte.
      i += std::string_view("ü").size();
    } else if (syllable.substr(i).starts_with("u:")) {
      out += 'v';
      i += 2;
    } else {
      out += syllable[i++];
    }
  }
  return out;
}

// Takes a syllable already stripped of its tone. For example, "zhong" is not a whole syllable, so
// it splits into "zh" and "ong" and gives ʧʊŋ; "ai" has no initial and is looked up as a final
// alone.
std::string syllable_ipa(std::string_view pinyin) {
  const std::string syllable = with_v_for_u_umlaut(pinyin);
  if (const auto whole = whole_word(kWholeSyllables, syllable)) return std::string(*whole);
  std::string_view initial;
  // The two-letter initials are tested first, otherwise "zh" would be cut as "z" and leave a final
  // starting with "h".
  if (syllable.size() >= 2 &&
      (syllable.starts_with("zh") || syllable.starts_with("ch") || syllable.starts_with("sh"))) {
    initial = std::string_view(syllable).substr(0, 2);
  } else if (!syllable.empty() &&
             std::string_view("bcdfghjklmnpqrstxz").find(syllable[0]) != std::string_view::npos) {
    initial = std::string_view(syllable).substr(0, 1);
  }
  const std::string_view final_part = std::string_view(syllable).substr(initial.size());
  std::string out;
  if (!initial.empty()) out += *whole_word(kInitials, initial);
  const auto final_ipa = whole_word(kFinals, final_part);
  // A final without a row is passed on as its pinyin letters, so the syllable still yields some
  // text.
  out += final_ipa ? *final_ipa : final_part;
  return out;
}

// One transliterator, which ICU does not let several threads use at once.
class PinyinSource {
 public:
  PinyinSource() {
    UErrorCode status = U_ZERO_ERROR;
    // The first transform writes pinyin with tone marks and the second turns the marks into a
    // trailing digit: 好 becomes hǎo, then hao3.
    translit_.reset(icu::Transliterator::createInstance("Han-Latin; Latin-NumericPinyin",
                                                        UTRANS_FORWARD, status));
    // Without a transliterator, reading() answers nothing for every character, and chinese_units
    // then drops the Han characters outside kPhrases.
    if (U_FAILURE(status)) translit_.reset();
  }

  std::optional<std::string> reading(char32_t c) {
    if (!translit_) return std::nullopt;
    const icu::UnicodeString written(static_cast<UChar32>(c));
    icu::UnicodeString s = written;
    {
      // Only the shared transliterator needs the lock; the strings are local, and the pointer does
      // not change after construction.
      const std::lock_guard lock(mutex_);
      translit_->transliterate(s);
    }
    // Text that comes back unchanged means the character has no reading; passing it on would make
    // the character itself a syllable.
    if (s == written || s.isEmpty()) return std::nullopt;
    std::string out;
    s.toUTF8String(out);
    return out;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> translit_;
};

bool is_han(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

void push_syllable(std::vector<ChineseUnit>& units, std::string_view reading) {
  auto [syllable, tone] = split_tone_number(reading);
  units.push_back({ChineseUnit::Kind::syllable, std::move(syllable), tone});
}

void flush_latin(std::vector<ChineseUnit>& units, std::string& latin) {
  if (latin.empty()) return;
  // Tone 5 is only a filler here, as Latin units are never given an arrow.
  units.push_back({ChineseUnit::Kind::latin, std::move(latin), 5});
  // A moved-from string has unspecified contents, and the caller goes on collecting into this one.
  latin.clear();
}

}  // namespace

// Lowers ASCII letters only, leaving the bytes of "ü" alone, and takes one trailing digit as the
// tone: "Zhong4" gives "zhong" and 4, while "ma" gives "ma" and the neutral 5.
std::pair<std::string, std::uint8_t> split_tone_number(std::string_view syllable) {
  std::string out(syllable);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::uint8_t tone = 5;
  if (!out.empty() && out.back() >= '0' && out.back() <= '9') {
    tone = static_cast<std::uint8_t>(out.back() - '0');
    out.pop_back();
  }
  return {std::move(out), tone};
}

std::optional<std::string> pinyin_of(char32_t c) {
  // Keeps other scripts away from the transliterator, whose second transform would also rewrite
  // accented Latin letters.
  if (!is_han(c)) return std::nullopt;
  // Built on the first Han character asked for and then shared by all callers; the language
  // guarantees a single initialisation across threads.
  static PinyinSource source;
  return source.reading(c);
}

// Walks the run by code point, so that phrases and characters are matched whole. ASCII letters and
// digits gather in `latin`, which is flushed before each syllable to keep the units in written
// order. Anything else ends the Latin stretch and leaves no unit, so "AB CD" gives two units.
std::vector<ChineseUnit> chinese_units(std::string_view run) {
  const std::u32string s = uni::code_points(run);
  std::vector<ChineseUnit> units;
  std::string latin;
  for (std::size_t i = 0; i < s.size();) {
    const std::u32string_view rest = std::u32string_view(s).substr(i);
    const Phrase* phrase = nullptr;
    for (const Phrase& p : kPhrases) {
      if (rest.starts_with(p.characters)) {
        phrase = &p;
        break;
      }
    }
    if (phrase) {
      flush_latin(units, latin);
      for (std::string_view reading : phrase->readings) push_syllable(units, reading);
      i += phrase->characters.size();
      continue;
    }
    const char32_t c = s[i++];
    if (const auto reading = pinyin_of(c)) {
      flush_latin(units, latin);
      push_syllable(units, *reading);
    } else if (is_ascii_alnum(c)) {
      latin.push_back(static_cast<char>(c));
    } else {
      flush_latin(units, latin);
    }
  }
  flush_latin(units, latin);
  return units;
}

// Changes tones in place, in two passes. A Latin unit or the end of the run counts as no following
// syllable, so no rule reaches across it.
void apply_tone_sandhi(std::vector<ChineseUnit>& units) {
  const auto syllable_at = [&](std::size_t i) {
    return i < units.size() && units[i].kind == ChineseUnit::Kind::syllable;
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!syllable_at(i)) continue;
    ChineseUnit& u = units[i];
    const bool has_next = syllable_at(i + 1);
    const std::uint8_t next_tone = has_next ? units[i + 1].tone : 5;
    // yi1 rises before a fourth tone (yi1 ding4 becomes yi2 ding4), falls before tones 1 to 3 (yi1
    // tian1 becomes yi4 tian1) and stays as it is before a neutral one. Going left to right, each
    // syllable sees the next one's tone before that is changed: yi1 bu4 dui4 becomes yi2 bu2 dui4.
    if (u.text == "yi" && u.tone == 1 && has_next) {
      if (next_tone == 4) {
        u.tone = 2;
      } else if (next_tone >= 1 && next_tone <= 3) {
        u.tone = 4;
      }
    } else if (u.text == "bu" && u.tone == 4 && has_next && next_tone == 4) {
      u.tone = 2;
    }
  }
  // Only the earlier syllable of a pair changes, so the next comparison still sees a third tone: 3
  // 3 3 becomes 2 2 3. Writing the bound as i + 1 also avoids the wraparound of size() - 1 on an
  // empty list.
  for (std::size_t i = 0; i + 1 < units.size(); ++i) {
    if (syllable_at(i) && units[i].tone == 3 && syllable_at(i + 1) && units[i + 1].tone == 3) {
      units[i].tone = 2;
    }
  }
}

// Sandhi has to run on the complete unit list before any arrow is written, since a tone depends on
// the syllable after it. 你好 is read ni3 hao3, becomes ni2 hao3 and gives "ni↗ χau↓ ", trailing
// space included; an empty run gives an empty string.
std::string phonemize_chinese_run(std::string_view run) {
  std::vector<ChineseUnit> units = chinese_units(run);
  apply_tone_sandhi(units);
  std::string out;
  for (const ChineseUnit& unit : units) {
    if (unit.kind == ChineseUnit::Kind::latin) {
      const std::string_view text = uni::trim(unit.text);
      if (!text.empty()) out += phonemize_english(text, /*british=*/false);
    } else {
      out += syllable_ipa(unit.text);
      out += tone_arrow(unit.tone);
    }
    // Separates units with a space without doubling one that the English phonemes may already end
    // in.
    if (!out.ends_with(' ')) out += ' ';
  }
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
