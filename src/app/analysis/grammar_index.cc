/*
 * Finds grammar points in a tokenised sentence and turns them into records for the page. The
 * matcher reports each hit as an index into the list of points plus a token range; the hits are
 * then filtered by level, stripped of repeats and capped. The command asks for the index only once
 * it has both the analyser and the grammar dictionary.
 */
#include "app/analysis/grammar_index.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "app/state/app_state.h"
#include "core/grammar_text.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

constexpr std::size_t kMaxHits = 6;

std::vector<std::pair<std::size_t, std::string>> pattern_pairs(
    const std::vector<tessoru_dict_grammar::GrammarPoint>& points) {
  std::vector<std::pair<std::size_t, std::string>> pairs;
  pairs.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) pairs.emplace_back(i, points[i].point);
  return pairs;
}

}  // namespace

// points_ is declared before matcher_, so it is filled first; the patterns must be read from the
// member, since the parameter has been moved from.
GrammarIndex::GrammarIndex(std::vector<tessoru_dict_grammar::GrammarPoint> points)
    : points_(std::move(points)), matcher_(pattern_pairs(points_)) {}

void GrammarHitDto::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("level", level);
  w.field("point", point);
  w.field("brief", brief);
  w.field("meaning", meaning);
  w.field("usage", usage);
  w.field("surface", surface);
  w.end_object();
}

std::optional<unsigned> level_number(std::string_view level) {
  while (level.starts_with('N')) level.remove_prefix(1);
  if (level.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(level.data(), level.data() + level.size(), value);
  // Digits must fill the rest, so "N3a" is refused, as is "N256".
  if (ec != std::errc() || end != level.data() + level.size() || value > 255) return std::nullopt;
  return value;
}

std::vector<GrammarHitDto> grammar_hits(const GrammarIndex& index,
                                        const std::vector<tessoru_core::lang::Token>& tokens,
                                        std::optional<unsigned> learner_level) {
  namespace gt = tessoru_core::grammar_text;
  std::vector<GrammarHitDto> out;
  for (const auto& hit : index.matcher().find(tokens)) {
    if (hit.point >= index.points().size()) continue;
    const auto& p = index.points()[hit.point];
    // For a learner level of 3, N4 passes (4 is not above 4) and N5 is dropped; a point whose
    // level cannot be read is kept.
    if (learner_level) {
      // Levels count down from N5: a learner at N3 is not shown N5 points.
      if (auto n = level_number(p.level); n && *n > *learner_level + 1) continue;
    }
    // Repeats are judged by the point's text, so two entries with the same text yield one hit, the
    // first that passed the level test.
    if (std::any_of(out.begin(), out.end(), [&](const auto& h) { return h.point == p.point; }))
      continue;
    GrammarHitDto d;
    d.level = p.level;
    d.point = p.point;
    d.meaning = gt::clean_grammar_text(p.meaning);
    // Taken from the cleaned meaning, so that must be set first.
    d.brief = gt::short_zh(d.meaning);
    d.usage = gt::clean_grammar_text(p.usage);
    for (std::size_t i = hit.start; i < hit.end && i < tokens.size(); ++i)
      d.surface += tokens[i].surface;
    out.push_back(std::move(d));
    if (out.size() == kMaxHits) break;
  }
  return out;
}

namespace grammar_commands {

Outcome grammar_in(Invocation& inv) {
  AppState& state = inv.state();
  const auto* provider = tessoru_lang_ja::shared();
  const auto* dict = state.grammar ? state.grammar->get() : nullptr;
  if (!provider || !dict) return answer(std::vector<GrammarHitDto>{});

  const GrammarIndex* index = state.grammar_index.get_or_fill(
      [dict] { return std::make_shared<GrammarIndex>(dict->all()); });
  if (!index) return answer(std::vector<GrammarHitDto>{});

  std::optional<unsigned> level;
  if (state.store) {
    // An unset or unreadable preference leaves the level empty, which turns the level filter off.
    if (auto pref = state.store->get_pref("jlpt_level")) level = level_number(*pref);
  }
  return answer(grammar_hits(*index, provider->tokenize(inv.get<std::string>("text")), level));
}

}  // namespace grammar_commands
}  // namespace tessoru
