/*
 * Turns grammar patterns into literal forms and looks those up over runs of tokens. The Matcher
 * constructor sends each pattern through forms_ranked, which splits it into alternatives, opens
 * optional brackets with expand32 and drops variants that are too short or hold other characters.
 * find joins token surfaces from each allowed start, looks up each joined string, settles
 * competing points by rank, and last removes hits that lie inside longer ones. Only the
 * constructor writes the two maps; find just reads them.
 */
#include "core/grammar_match.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/unicode.h"

namespace tessoru_core::grammar_match {
namespace {

namespace u = tessoru_base::unicode;
using lang::Pos;

// Counted in tokens, while the minimum below is counted in characters.
constexpr std::size_t kMaxSpan = 8;
constexpr std::size_t kMinFormChars = 3;

bool is_wave(char32_t c) {
  return c == U'\u301C' || c == U'\uFF5E';
}
bool is_alt_sep(char32_t c) {
  return c == U'\uFF0F' || c == U'/';
}
bool is_open(char32_t c) {
  return c == U'(' || c == U'\uFF08';
}
bool is_close(char32_t c) {
  return c == U')' || c == U'\uFF09';
}
// One of these anywhere after the leading wave makes forms_ranked give up on the whole pattern.
bool is_unmatchable(char32_t c) {
  return c == U'\u300C' || c == U'\u300D' || c == U'+' || c == U'\u2026' || c == U'\u3001' ||
         c == U'\uFF0B';
}
bool is_cjk(char32_t c) {
  return c >= 0x4E00 && c <= 0x9FFF;
}
// The range U+3041 to U+30FF runs through both kana blocks and so takes in the long mark ー; 々 lies
// outside it and is named separately.
bool is_form_char(char32_t c) {
  return c == U'\u3005' || (c >= 0x3041 && c <= 0x30FF) || is_cjk(c);
}
bool is_kanji(char32_t c) {
  return c == U'\u3005' || is_cjk(c);
}

bool contains_any(std::string_view text, bool (*pred)(char32_t)) {
  for (char32_t c : u::code_points(text))
    if (pred(c)) return true;
  return false;
}

// Compared as a whole, so a longer form that merely contains ところ still enters the index.
bool on_stop_list(std::string_view form) {
  static constexpr std::array<std::string_view, 7> kStop = {
      "ところに", "ところへ", "をもって", "ところ", "ことに", "てやる", "られる"};
  return std::find(kStop.begin(), kStop.end(), form) != kStop.end();
}

std::u32string_view trim32(std::u32string_view s) {
  while (!s.empty() && u::is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && u::is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

// A repeated form keeps its first place in the order and becomes primary if any of its sources is.
void add_form(std::vector<std::pair<std::string, bool>>& out, std::string form, bool primary) {
  if (on_stop_list(form)) return;
  for (auto& [f, p] : out) {
    if (f == form) {
      p = p || primary;
      return;
    }
  }
  out.emplace_back(std::move(form), primary);
}

// A form of one or two characters is refused, so 〜ば gives nothing to search for.
bool usable_variant(std::string_view v) {
  const std::u32string cps = u::code_points(v);
  if (cps.size() < kMinFormChars) return false;
  return std::all_of(cps.begin(), cps.end(), is_form_char);
}

// について（の） gives について, then についての: the text without the optional part comes first. The tail is
// expanded by recursion, and since it may hold one opening bracket at most, a text yields no more
// than four variants. An unclosed bracket in the tail empties the result too, because there is
// then no tail variant to join.
std::vector<std::string> expand32(std::u32string_view text) {
  std::size_t open = std::u32string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_open(text[i])) {
      open = i;
      break;
    }
  }
  if (open == std::u32string_view::npos) return {u::to_utf8(text)};
  std::size_t close = std::u32string_view::npos;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (is_close(text[i])) {
      close = i;
      break;
    }
  }
  if (close == std::u32string_view::npos) return {};
  const std::string prefix = u::to_utf8(text.substr(0, open));
  const std::string inner = u::to_utf8(text.substr(open + 1, close - open - 1));
  const std::u32string_view tail = text.substr(close + 1);
  if (std::count_if(tail.begin(), tail.end(), is_open) > 1) return {};
  std::vector<std::string> out;
  for (const auto& tv : expand32(tail)) {
    out.push_back(prefix + tv);
    out.push_back(prefix + inner + tv);
  }
  return out;
}

bool has_japanese(std::string_view s) {
  return contains_any(s, is_form_char);
}

}  // namespace

std::string kata_to_hira(std::string_view text) {
  return u::kata_to_hira(text);
}

std::vector<std::string> expand_optional(std::string_view text) {
  return expand32(u::code_points(text));
}

std::vector<std::pair<std::string, bool>> forms_ranked(std::string_view pattern) {
  const std::u32string all = u::code_points(pattern);
  std::u32string_view p = trim32(all);
  // A pattern has to open with a wave; otherwise it gives no forms.
  if (p.empty() || !is_wave(p.front())) return {};
  const std::u32string_view rest = p.substr(1);
  for (char32_t c : rest)
    if (is_unmatchable(c)) return {};

  std::vector<std::u32string_view> alternatives;
  std::size_t start = 0;
  // The extra step at the end closes the last alternative, which has no separator behind it.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || is_alt_sep(rest[i])) {
      std::u32string_view alt = trim32(rest.substr(start, i - start));
      while (!alt.empty() && is_wave(alt.front())) alt.remove_prefix(1);
      // A wave left inside an alternative marks a gap that a run of joined tokens cannot express;
      // it voids the whole pattern, not just this alternative.
      if (std::any_of(alt.begin(), alt.end(), is_wave)) return {};
      alternatives.push_back(alt);
      start = i + 1;
    }
  }

  std::vector<std::pair<std::string, bool>> out;
  for (auto alt : alternatives) {
    // Variants of an alternative written with brackets are all secondary, including the one that
    // keeps the optional part.
    const bool primary = std::none_of(alt.begin(), alt.end(), is_open);
    for (auto& v : expand32(alt)) {
      if (!usable_variant(v)) continue;
      // A form in だ is also entered in its polite shape: 〜はずだ gives はずです as secondary, then はずだ as
      // primary. This must come before v is moved away below.
      if (v.ends_with("だ")) {
        add_form(out, v.substr(0, v.size() - std::string_view("だ").size()) + "です", false);
      }
      add_form(out, std::move(v), primary);
    }
  }
  return out;
}

Matcher::Matcher(const std::vector<std::pair<std::size_t, std::string>>& points) {
  for (const auto& [index, pattern] : points) {
    // The text is kept so that find can tell points sharing one pattern text from real rivals.
    point_texts_[index] = pattern;
    for (auto& [form, primary] : forms_ranked(pattern)) {
      forms_[std::move(form)].emplace_back(index, primary);
    }
  }
}

std::vector<Hit> Matcher::find(const std::vector<Token>& tokens) const {
  struct Candidate {
    std::size_t start, end;
    std::vector<std::pair<std::size_t, unsigned>> points;  // (point, smallest rank)
  };
  const std::size_t n = tokens.size();
  std::vector<Candidate> candidates;
  // The leading wave stands for something before the form, so a hit cannot begin at the first
  // token.
  for (std::size_t i = 1; i < n; ++i) {
    const Pos here = tokens[i].pos;
    const Pos before = tokens[i - 1].pos;
    // A verb or adjective may open a hit only right after another verb, adjective or auxiliary;
    // elsewhere it is taken as a word of its own.
    if ((here == Pos::verb || here == Pos::adj) &&
        !(before == Pos::verb || before == Pos::adj || before == Pos::aux))
      continue;
    // In a chain of auxiliaries only the first may open a hit.
    if (here == Pos::aux && before == Pos::aux) continue;

    std::string prefix;
    for (std::size_t k = i; k < n && k < i + kMaxSpan; ++k) {
      const Token& t = tokens[k];
      if (t.pos == Pos::symbol) break;
      if (t.lemma_reading.empty() && !has_japanese(t.surface)) break;

      std::vector<std::pair<std::size_t, unsigned>> found;
      const auto collect = [&](const std::string& key, unsigned key_rank) {
        auto it = forms_.find(key);
        if (it == forms_.end()) return;
        for (const auto& [point, primary] : it->second) {
          // Lower is better: 0 is a primary form matched by surface, 1 a secondary one, and 2 and
          // 3 are the same pair matched through the last token's reading.
          const unsigned rank = key_rank + (primary ? 0U : 1U);
          auto seen = std::find_if(found.begin(), found.end(),
                                   [&](const auto& f) { return f.first == point; });
          if (seen == found.end()) {
            found.emplace_back(point, rank);
          } else {
            seen->second = std::min(seen->second, rank);
          }
        }
      };
      collect(prefix + t.surface, 0);
      // Lets an inflected ending meet a dictionary form: after て, a token い with the reading イル is
      // looked up as ている. A last token written with kanji is matched by surface alone.
      if (!t.lemma_reading.empty() && !contains_any(t.surface, is_kanji)) {
        collect(prefix + kata_to_hira(t.lemma_reading), 2);
      }
      if (!found.empty()) candidates.push_back({i, k + 1, std::move(found)});
      // The prefix grows by the surface even when the reading matched, so only the last token of a
      // run is ever read in dictionary form.
      prefix += t.surface;
    }
  }

  std::vector<Hit> hits;
  for (const auto& c : candidates) {
    unsigned best = c.points.front().second;
    for (const auto& [point, rank] : c.points) best = std::min(best, rank);
    std::optional<std::size_t> first;
    std::vector<std::string_view> texts;
    for (const auto& [point, rank] : c.points) {
      if (rank != best) continue;
      if (!first) first = point;
      auto it = point_texts_.find(point);
      texts.push_back(it == point_texts_.end() ? std::string_view() : std::string_view(it->second));
    }
    // Points tied at the best rank are compared by pattern text. If they share one text the first
    // point wins; if the texts differ the span is ambiguous and yields no hit.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    if (texts.size() == 1) hits.push_back({*first, c.start, c.end});
  }

  std::vector<Hit> kept;
  for (const auto& h : hits) {
    // The container must be strictly longer, or each hit would remove itself. Hits that merely
    // overlap both stay.
    const bool inside = std::any_of(hits.begin(), hits.end(), [&](const Hit& o) {
      return o.start <= h.start && o.end >= h.end && (o.end - o.start) > (h.end - h.start);
    });
    if (!inside) kept.push_back(h);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Hit& a, const Hit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return kept;
}

}  // namespace tessoru_core::grammar_match
