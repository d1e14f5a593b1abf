/*
 * Turns a run of Japanese text into phonemes by having the analyser split it into surfaces with
 * optional katakana readings, then feeding these to a RunWriter in order. Kana goes through
 * kana_to_phones and map_japanese_phone to the output. Digits and Latin letters are held back
 * instead, since a number or word may be spread over several tokens. A token of another kind
 * flushes what is held, so at most one of the two buffers is filled at a time, and finish must
 * come last to write out the remainder.
 */
#include "tts-kokoro/japanese_run.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "lang-ja/shared.h"
#include "tts-kokoro/english_g2p.h"
#include "tts-kokoro/kana_phones.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

using Token = std::pair<std::string, std::optional<std::string>>;

constexpr std::array<std::string_view, 10> kDigitKana = {"ゼロ", "イチ", "ニ",   "サン", "ヨン",
                                                         "ゴ",   "ロク", "ナナ", "ハチ", "キュウ"};

// Used only for a surface to which the analyser gave no reading.
constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
    {"$", "ドル"},    {"%", "パーセント"},   {"&", "アンド"},
    {"＆", "アンド"}, {"@", "アットマーク"}, {"＠", "アットマーク"},
    {"¥", "エン"},    {"￥", "エン"},        {"℃", "ド"},
};

// Keys are in lower case, and the values are finished phonemes that go straight to the output
// without passing through kana.
constexpr std::pair<std::string_view, std::string_view> kLatinWords[] = {
    {"kokoro", "kokoɾo"},
    {"rust", "ɾasɯto"},
};

std::optional<std::string_view> symbol_kana(std::string_view surface) {
  for (const auto& [symbol, kana] : kSymbols) {
    if (symbol == surface) return kana;
  }
  return std::nullopt;
}

// The surface as ASCII digits when it is made only of ASCII or full-width digits.
std::optional<std::string> digits_of(std::string_view surface) {
  if (surface.empty()) return std::nullopt;
  std::string out;
  std::size_t at = 0;
  while (at < surface.size()) {
    const char32_t c = tessoru_base::unicode::next_code_point(surface, at);
    if (c >= U'0' && c <= U'9') {
      out.push_back(static_cast<char>(c));
    } else if (c >= U'０' && c <= U'９') {
      // Full-width digits lie in one consecutive block, so the distance from its zero is the
      // digit's value: "７" becomes '7'.
      out.push_back(static_cast<char>('0' + (c - U'０')));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool ascii_letters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// True for an empty string, which is why read_digit_buffer tests for emptiness separately.
bool all_ascii_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One four-digit group read in katakana (zero digits silent).
void read_group(std::string& out, std::string_view digits) {
  // An empty entry means the regular form, digit name plus unit; the filled ones change their
  // sound or, for 1, leave the digit out. 3000 is サンゼン, 2000 is built as ニ + セン.
  static constexpr std::string_view kThousands[] = {"", "セン", "", "サンゼン", "",
                                                    "", "",     "", "ハッセン", ""};
  static constexpr std::string_view kHundreds[] = {"", "ヒャク",     "", "サンビャク", "",
                                                   "", "ロッピャク", "", "ハッピャク", ""};
  // Lines a short group up with the right-hand places: for "25" pad is 2, so the 2 falls on the
  // tens and the 5 on the ones, giving ニジュウゴ. The group must have no more than four digits, or the
  // subtraction would wrap around.
  const std::size_t pad = 4 - digits.size();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int d = digits[i] - '0';
    if (d == 0) continue;
    switch (pad + i) {
      case 0:
        out += kThousands[d].empty() ? std::string(kDigitKana[d]) + "セン" : kThousands[d];
        break;
      case 1:
        out += kHundreds[d].empty() ? std::string(kDigitKana[d]) + "ヒャク" : kHundreds[d];
        break;
      case 2:
        // A one in the tens place is not spoken: 10 is just ジュウ.
        if (d != 1) out += kDigitKana[d];
        out += "ジュウ";
        break;
      default:
        out += kDigitKana[d];
        break;
    }
  }
}

// A whole number of 1 to 16 digits in katakana, with チョウ, オク and マン.
std::string read_integer(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits == "0") return std::string(kDigitKana[0]);
  // One unit per group of four digits. Four entries cover 16 digits, the limit the caller checks
  // before coming here.
  static constexpr std::string_view kUnits[] = {"", "マン", "オク", "チョウ"};
  std::string out;
  const std::size_t groups = (digits.size() + 3) / 4;
  std::size_t at = 0;
  for (std::size_t g = groups; g-- > 0;) {
    // The first group takes the digits left over and the later ones take four each. "12345" has
    // two groups, "1" and "2345", and reads イチマン followed by ニセンサンビャクヨンジュウゴ.
    const std::size_t len = digits.size() - at - 4 * g;
    const std::string_view part = digits.substr(at, len);
    at += len;
    // A group of zeros is skipped together with its unit, so 100000000 reads イチオク with no マン.
    if (part.find_first_not_of('0') == std::string_view::npos) continue;
    read_group(out, part);
    out += kUnits[g];
  }
  return out;
}

void replace_suffix(std::string& s, std::string_view from, std::string_view to) {
  if (s.ends_with(from)) s.replace(s.size() - from.size(), from.size(), to);
}

// The katakana reading of a digit buffer (digits with "," and "." between them).
std::string read_digit_buffer(std::string_view buffer) {
  std::string plain;
  for (char c : buffer) {
    if (c != ',') plain.push_back(c);
  }
  const std::size_t point = plain.find('.');
  const bool has_fraction = point != std::string::npos;
  std::string_view integer = std::string_view(plain).substr(0, point);
  const std::string_view fraction = has_fraction ? std::string_view(plain).substr(point + 1) : "";
  const std::size_t length = integer.size();
  if (integer.starts_with('+')) integer.remove_prefix(1);
  // A number with a second point, or with more than 16 digits, has no reading as a quantity and is
  // spelled digit by digit: "1.2.3" gives イチニサン.
  const bool readable = !integer.empty() && length <= 16 && all_ascii_digits(integer) &&
                        (!has_fraction || (!fraction.empty() && all_ascii_digits(fraction)));
  std::string out;
  if (!readable) {
    for (char c : plain) {
      if (c >= '0' && c <= '9') out += kDigitKana[c - '0'];
    }
    return out;
  }
  out = read_integer(integer);
  if (has_fraction) {
    // The last sound of the integer contracts before テン: "1.5" reads イッテンゴ and "10.5" reads
    // ジュッテンゴ. At most one of the three endings can fit.
    replace_suffix(out, "イチ", "イッ");
    replace_suffix(out, "ハチ", "ハッ");
    replace_suffix(out, "ジュウ", "ジュッ");
    out += "テン";
    // Digits after the point are named one by one, zeros included: "0.25" reads ゼロテンニゴ.
    for (char c : fraction) out += kDigitKana[c - '0'];
  }
  return out;
}

// Collects the output of one run. Tokens must be passed in text order, because the buffers join
// neighbours.
class RunWriter {
 public:
  void token(const std::vector<Token>& tokens, std::size_t i) {
    const auto& [surface, reading] = tokens[i];
    if (tessoru_base::unicode::trim(surface).empty()) {
      flush_digits();
      flush_ascii();
      // Kana and Latin words already leave a blank behind them, so one is added only where it is
      // missing and never at the very start.
      if (!out_.empty() && out_.back() != ' ') out_.push_back(' ');
      return;
    }
    if (const auto digits = digits_of(surface)) {
      flush_ascii();
      digits_ += *digits;
      return;
    }
    // A comma or point joins a number only with digits on both sides, so the buffer neither starts
    // nor ends with one. In any other place it closes the number and is handled like any other
    // surface.
    if (is_separator(surface) && !digits_.empty() && i + 1 < tokens.size() &&
        digits_of(tokens[i + 1].first)) {
      digits_.push_back(surface == "," || surface == "，" ? ',' : '.');
      return;
    }
    flush_digits();
    if (ascii_letters(surface)) {
      // The reading is stored too, as flush_ascii can decide whether to use it only once it knows
      // how many tokens belong together.
      latin_.push_back(tokens[i]);
      return;
    }
    flush_ascii();
    if (reading) {
      write_kana(*reading);
    } else if (const auto kana = symbol_kana(surface)) {
      write_kana(*kana);
    } else {
      write_kana(to_katakana(surface));
    }
  }

  // Writes out whatever is still held and moves the text away, so the writer is done after this
  // call. The result may end in a blank.
  std::string finish() {
    flush_digits();
    flush_ascii();
    return std::move(out_);
  }

 private:
  static bool is_separator(std::string_view s) {
    return s == "," || s == "." || s == "，" || s == "．";
  }

  // Phones arrive separated by blanks and are written without them; a single blank then closes the
  // whole piece.
  void write_kana(std::string_view kana) {
    const std::string phones = kana_to_phones(kana);
    std::size_t at = 0;
    while (at <= phones.size()) {
      std::size_t end = phones.find(' ', at);
      if (end == std::string::npos) end = phones.size();
      out_ += map_japanese_phone(std::string_view(phones).substr(at, end - at));
      at = end + 1;
    }
    out_.push_back(' ');
  }

  void flush_digits() {
    if (digits_.empty()) return;
    const std::string reading = read_digit_buffer(digits_);
    if (!reading.empty()) write_kana(reading);
    digits_.clear();
  }

  // Consecutive Latin-letter tokens are one word: a lone token with a reading is spoken in
  // Japanese, anything else by the fixed words or the English rules.
  void flush_ascii() {
    if (latin_.empty()) return;
    if (latin_.size() == 1 && latin_[0].second) {
      write_kana(*latin_[0].second);
      latin_.clear();
      return;
    }
    std::string word;
    for (const auto& t : latin_) word += t.first;
    // The lower-cased copy serves the table lookup alone; the English rules receive the word with
    // its capitals.
    std::string lower = word;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    bool fixed = false;
    for (const auto& [latin, ipa] : kLatinWords) {
      if (latin == lower) {
        out_ += ipa;
        fixed = true;
        break;
      }
    }
    if (!fixed) out_ += english_g2p::phonemize_clause(word, /*british=*/false);
    out_.push_back(' ');
    latin_.clear();
  }

  std::string out_;
  // ASCII digits with ',' and '.' between them, full-width forms already converted.
  std::string digits_;
  std::vector<Token> latin_;
};

}  // namespace

std::string map_japanese_phone(std::string_view token) {
  if (token.empty()) return {};
  if (token.back() == ':') {
    // The length colon is taken off, the rest is mapped, and the mark is put back: "u:" gives
    // "ɯː".
    return map_japanese_phone(token.substr(0, token.size() - 1)) + "ː";
  }
  static constexpr std::pair<std::string_view, std::string_view> kPhones[] = {
      {"N", "ɴ"},   {"ch", "ʧ"},  {"f", "ɸ"},   {"sh", "ʃ"},  {"j", "ʥ"},   {"ts", "ʦ"},
      {"r", "ɾ"},   {"ry", "ɾj"}, {"u", "ɯ"},   {"ny", "ɲ"},  {"y", "j"},   {"hy", "ç"},
      {"by", "bj"}, {"py", "pj"}, {"my", "mj"}, {"gy", "gj"}, {"ky", "kj"},
  };
  for (const auto& [phone, ipa] : kPhones) {
    if (phone == token) return std::string(ipa);
  }
  // A phone without an entry already has the symbol wanted and passes unchanged.
  return std::string(token);
}

std::string to_katakana(std::string_view text) {
  return tessoru_base::unicode::hira_to_kata(text);
}

std::expected<std::string, ESpeakError> phonemize_japanese_run(std::string_view run) {
  const tessoru_lang_ja::JapaneseProvider* analyser = tessoru_lang_ja::shared();
  if (!analyser) return std::unexpected(ESpeakError{"Japanese analyser is not available"});
  const std::vector<Token> tokens = analyser->readings_katakana(run);
  RunWriter writer;
  // The writer gets the whole list and an index, since a separator must look at the token after
  // it.
  for (std::size_t i = 0; i < tokens.size(); ++i) writer.token(tokens, i);
  return writer.finish();
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
