/*
 * Rewrites candidate texts in kana when the model's vocabulary calls for it. The candidates are
 * compared as code points to find the prefix and suffix they share, and these are widened to token
 * borders of the first candidate. Each differing middle is then read by the analyser and set
 * between the first candidate's readings of the shared ends. If that gives nothing, whole readings
 * are tried, and edit distance decides whether to accept them.
 */
#include "score-jp/orthography.h"

#include <algorithm>
#include <numeric>

#include "base/unicode.h"
#include "lang-ja/japanese_provider.h"
#include "lang-ja/shared.h"

namespace tessoru_score_jp {
namespace {

namespace u = tessoru_base::unicode;
using Analyser = tessoru_lang_ja::JapaneseProvider;
using Texts = std::vector<std::string>;

std::size_t common_prefix(std::u32string_view a, std::u32string_view b) {
  const auto [ia, ib] = std::ranges::mismatch(a, b);
  return static_cast<std::size_t>(ia - a.begin());
}

std::size_t common_suffix(std::u32string_view a, std::u32string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

std::string reading_of(const Analyser& analyser, std::u32string_view text) {
  return analyser.kana_orthographic(u::to_utf8(text));
}

// Where the first candidate is cut: the prefix ends before the token holding character P, the
// suffix starts after the token reaching w − S; offsets in surface and in reading characters.
struct Cuts {
  std::size_t prefix_surface, prefix_reading;
  std::size_t suffix_surface, suffix_reading;
};

// Widens the differing stretch to whole tokens, counting surface and reading side by side because
// their lengths differ. With surface lengths 2, 1 and reading lengths 3, 1, p = 1 and suffix_from
// = 2 put the prefix cut at 0/0 and the suffix cut at 2/3, so the whole first token is read again.
Cuts token_cuts(const std::vector<std::pair<std::string, std::string>>& tokens, std::size_t p,
                std::size_t suffix_from) {
  std::size_t surface_total = 0;
  std::size_t reading_total = 0;
  for (const auto& [surface, reading] : tokens) {
    surface_total += u::char_count(surface);
    reading_total += u::char_count(reading);
  }
  // Both cuts default to the end. When the first candidate is itself a prefix of the others, p
  // equals its length, no token holds that position and the prefix cut stays here.
  Cuts cuts{surface_total, reading_total, surface_total, reading_total};
  bool prefix_found = false;
  bool suffix_found = false;
  std::size_t surface_at = 0;
  std::size_t reading_at = 0;
  for (const auto& [surface, reading] : tokens) {
    const std::size_t surface_end = surface_at + u::char_count(surface);
    const std::size_t reading_end = reading_at + u::char_count(reading);
    if (!prefix_found && surface_at <= p && p < surface_end) {
      cuts.prefix_surface = surface_at;
      cuts.prefix_reading = reading_at;
      prefix_found = true;
    }
    if (!suffix_found && surface_end >= suffix_from) {
      cuts.suffix_surface = surface_end;
      cuts.suffix_reading = reading_end;
      suffix_found = true;
    }
    surface_at = surface_end;
    reading_at = reading_end;
  }
  return cuts;
}

// The differing stretch of every candidate read on its own between the first candidate's shared
// readings; nothing when the cuts do not fit the texts.
std::optional<Texts> segment_wise(std::span<const std::u32string> texts, const Analyser& analyser) {
  const std::u32string& first = texts[0];
  const std::size_t w = first.size();
  std::size_t p = w;
  std::size_t s = w;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const std::size_t pi = common_prefix(first, texts[i]);
    // The suffix may not reuse characters the prefix has taken in either text. For ああ and あああ both
    // raw counts are 2, but the prefix leaves 0 characters of the first, so the suffix becomes 0.
    const std::size_t si = std::min({common_suffix(first, texts[i]), w - pi, texts[i].size() - pi});
    // The smallest counts hold for every candidate, and together they never exceed the length of
    // any of them.
    p = std::min(p, pi);
    s = std::min(s, si);
  }

  const auto tokens = analyser.kana_tokens(u::to_utf8(first));
  // Offsets are counted along the token surfaces, so those must spell the text: the analyser
  // drops blanks, and cuts counted without them would land on other characters.
  std::u32string spelled;
  for (const auto& [surface, reading] : tokens) spelled += u::code_points(surface);
  if (spelled != first) return std::nullopt;
  const Cuts cuts = token_cuts(tokens, p, w - s);
  if (cuts.suffix_surface > w || cuts.suffix_surface < cuts.prefix_surface) return std::nullopt;
  std::u32string readings;
  for (const auto& [surface, reading] : tokens) readings += u::code_points(reading);
  if (cuts.suffix_reading > readings.size() || cuts.suffix_reading < cuts.prefix_reading) {
    return std::nullopt;
  }
  const std::string head = u::to_utf8(std::u32string_view(readings).substr(0, cuts.prefix_reading));
  const std::string tail = u::to_utf8(std::u32string_view(readings).substr(cuts.suffix_reading));

  // Counted from the end, since candidates of different lengths share the tail but not its offset.
  const std::size_t tail_length = w - cuts.suffix_surface;
  Texts out;
  out.reserve(texts.size());
  // The first candidate goes through the same steps, so its middle is read out of context just as
  // the others are.
  for (const auto& text : texts) {
    const std::size_t m = text.size();
    // Both subtractions are unsigned, so a text too short for the two shared ends must be turned
    // away before the middle is cut.
    if (m < tail_length || m - tail_length < cuts.prefix_surface) return std::nullopt;
    const auto middle = std::u32string_view(text).substr(cuts.prefix_surface,
                                                         m - tail_length - cuts.prefix_surface);
    out.push_back(head + reading_of(analyser, middle) + tail);
  }
  return out;
}

// Every candidate read whole; refused when the readings of a candidate and the first differ by
// more than one edit beyond what their texts differ by.
std::optional<Texts> whole_texts(std::span<const std::u32string> texts, const Analyser& analyser) {
  Texts out;
  std::vector<std::u32string> readings;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    out.push_back(reading_of(analyser, text));
    readings.push_back(u::code_points(out.back()));
  }
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // For texts one edit apart, readings two edits apart pass. Three apart discard the whole set,
    // not just that candidate.
    if (edit_distance(readings[0], readings[i]) > edit_distance(texts[0], texts[i]) + 1) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// Keeps a single row of the usual table: after step i, row[j] is the distance between the first i
// characters of `a` and the first j of `b`. For かき and かぎ the row goes 0 1 2, then 1 0 1, then 2 1
// 1, giving 1. An empty text costs the length of the other.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the old row[j] is the diagonal for the next
      // column.
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<Texts> to_model_orthography(std::span<const std::string> candidates, bool kana_only) {
  return to_model_orthography(candidates, kana_only, tessoru_lang_ja::shared());
}

std::optional<Texts> to_model_orthography(std::span<const std::string> candidates, bool kana_only,
                                          const Analyser* analyser) {
  // Comes before the analyser check, so a model that does not need kana works without an analyser.
  if (!kana_only) return Texts(candidates.begin(), candidates.end());
  if (!analyser) return std::nullopt;
  if (candidates.empty()) return Texts{};
  // With nothing to compare against, a lone candidate is read whole and no distance check applies.
  if (candidates.size() == 1) return Texts{analyser->kana_orthographic(candidates[0])};
  std::vector<std::u32string> texts;
  texts.reserve(candidates.size());
  for (const auto& c : candidates) texts.push_back(u::code_points(c));
  if (auto out = segment_wise(texts, *analyser)) return out;
  return whole_texts(texts, *analyser);
}

}  // namespace tessoru_score_jp
