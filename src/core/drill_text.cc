/*
 * Cuts grammar patterns and saved sentences down to text short enough to drill. Patterns become
 * markers in production_markers by one pass that drops brackets and a second that splits what is
 * left. Sentences go through sentence_around, which picks one sentence out of a longer text, and
 * fit_drill_sentence, which trims a sentence at its commas. Both ask contains_term where the term
 * sits, so passing a provider widens them from literal matches to lemma matches. Nothing is kept
 * between calls.
 */
#include "core/drill_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.h"
#include "core/grammar_text.h"

namespace tessoru_core::drill_text {
namespace {

namespace uni = tessoru_base::unicode;

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// ASCII letters and digits count as strippable, so the placeholder in "Nは〜です" goes and the markers
// are "は" and "です".
bool strip_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
           c == '-' || c == '.' || c == ':' || c == '_';
  }
  return one_of(c, U"—、。「」：");
}

}  // namespace

std::vector<std::string> production_markers(std::string_view pattern) {
  std::u32string text = uni::code_points(pattern);
  // The cut comes before brackets are read, so a separator inside brackets ends the text as well.
  if (auto cut = text.find_first_of(U"/|・｜／"); cut != std::u32string::npos) text.resize(cut);

  std::u32string flat;
  std::size_t depth = 0;
  for (char32_t c : text) {
    if (one_of(c, U"([（【")) {
      ++depth;
    } else if (one_of(c, U")]）】")) {
      // The guard keeps a stray closing bracket from wrapping the unsigned depth, which would drop
      // all the text behind it.
      if (depth > 0) --depth;
    } else if (depth == 0) {
      flat.push_back(c);
    }
  }

  std::vector<std::string> out;
  std::u32string piece;
  auto finish = [&] {
    std::size_t b = 0;
    std::size_t e = piece.size();
    while (b < e && strip_char(piece[b])) ++b;
    while (e > b && strip_char(piece[e - 1])) --e;
    std::u32string_view kept(piece.data() + b, e - b);
    // A piece that is still pure ASCII after stripping, such as "=", holds no Japanese to look
    // for.
    const bool non_ascii =
        std::any_of(kept.begin(), kept.end(), [](char32_t c) { return c >= 0x80; });
    if (!kept.empty() && non_ascii) {
      std::string s = uni::to_utf8(kept);
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    }
    piece.clear();
  };
  for (char32_t c : flat) {
    if (uni::is_white_space(c) || one_of(c, U"+＋…〜～")) {
      finish();
    } else {
      piece.push_back(c);
    }
  }
  // The last piece has no separator behind it, so it is closed here.
  finish();
  return out;
}

std::string prod_instruction(std::string_view base, const vocab::VocabItem* word) {
  std::string out(base);
  if (word == nullptr) return out;
  const std::string gloss = grammar_text::short_zh(word->gloss);
  // The reading is shown only when it adds something: lemma 食べる, reading たべる and gloss 吃 give
  // "たべる・吃", while a word written as it is read gets the gloss alone.
  const std::string label =
      !word->reading.empty() && word->reading != word->lemma ? word->reading + "・" + gloss : gloss;
  out += fmt::format(" —— 用上你收藏的『{}』({})", word->lemma, label);
  return out;
}

bool contains_term(std::string_view text, std::string_view term,
                   const lang::LanguageProvider* provider) {
  // The literal test runs first because it spares the tokenizer. An empty term is found at once.
  if (text.find(term) != std::string_view::npos) return true;
  if (provider == nullptr) return false;
  const auto tokens = provider->tokenize(text);
  return std::any_of(tokens.begin(), tokens.end(),
                     [&](const lang::Token& t) { return t.lemma == term; });
}

bool looks_like_sentence(std::string_view term) {
  // Stepped through in place: the word list asks this of every saved word.
  std::size_t visible = 0;
  for (std::size_t at = 0; at < term.size();) {
    const char32_t c = uni::next_code_point(term, at);
    if (one_of(c, U"「。、")) return true;
    if (!uni::is_white_space(c)) ++visible;
  }
  // Eight visible characters are still a word; nine make a sentence.
  return visible > 8;
}

std::string sentence_around(std::string_view text, std::string_view term,
                            const lang::LanguageProvider* provider) {
  const std::u32string cps = uni::code_points(text);
  std::size_t start = 0;
  // Running one step past the last character closes a final sentence that has no end mark. The
  // mark itself is left out: "雨だ。行く" with the term 行く gives "行く".
  for (std::size_t i = 0; i <= cps.size(); ++i) {
    if (i < cps.size() && !one_of(cps[i], U"。!？?！\n")) continue;
    const std::string piece(
        uni::trim(uni::to_utf8(std::u32string_view(cps.data() + start, i - start))));
    start = i + 1;
    if (!piece.empty() && contains_term(piece, term, provider)) return piece;
  }
  return std::string(uni::trim(text));
}

std::optional<std::string> fit_drill_sentence(std::string_view sentence, std::string_view term,
                                              const lang::LanguageProvider* provider,
                                              const MoraCount& moras) {
  if (uni::trim(sentence).empty()) return std::nullopt;
  // A sentence that fits is returned as it came, with any outer white space.
  if (moras(sentence) <= kMaxDrillMoras) return std::string(sentence);

  std::vector<std::string> pieces;
  constexpr std::string_view kComma = "、";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = sentence.find(kComma, from);
    const std::string_view piece =
        sentence.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    // Blank pieces are dropped, so doubled commas shrink to one when the pieces are joined again.
    if (!uni::trim(piece).empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) break;
    from = at + kComma.size();
  }
  if (pieces.size() < 2) return std::nullopt;

  // The piece count stands for "not found". Only the first piece holding the term serves as the
  // anchor.
  std::size_t q = pieces.size();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (contains_term(pieces[i], term, provider)) {
      q = i;
      break;
    }
  }
  if (q == pieces.size()) return std::nullopt;

  std::optional<std::string> best;
  std::size_t best_chars = 0;
  // With s <= q <= e, each window covers the anchor piece. If pieces 0-1 count 22 moras, 1-2 count
  // 25 and all three 37, the full window is refused and the one with more characters wins.
  for (std::size_t s = 0; s <= q; ++s) {
    for (std::size_t e = q; e < pieces.size(); ++e) {
      std::string window;
      for (std::size_t k = s; k <= e; ++k) {
        if (k > s) window += kComma;
        window += pieces[k];
      }
      if (moras(window) > kMaxDrillMoras) continue;
      const std::size_t chars = uni::char_count(window);
      // Length is judged in characters, not moras, and the strict comparison keeps the earlier
      // window on a tie.
      if (!best || chars > best_chars) {
        best = std::move(window);
        best_chars = chars;
      }
    }
  }
  return best;
}

}  // namespace tessoru_core::drill_text
