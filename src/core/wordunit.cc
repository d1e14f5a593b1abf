/*
 * Groups a list of tokens into word units in up to two passes. The first runs left to right: joins
 * looks at a token, the part of speech that opened the current unit and the token just before, and
 * says whether the unit grows or a new one starts. merge_rules builds units from those answers,
 * while join_kinds returns the answers themselves. merge_with_dict then fuses neighbouring units
 * the first pass left single, using a headword test or fixed particle pairs.
 */
#include "core/wordunit.h"

#include <optional>
#include <utility>

#include "base/unicode.h"
#include "core/kana.h"

namespace tessoru_core::wordunit {
namespace {

std::optional<std::string_view> tag_value(const std::vector<std::string>& tags,
                                          std::string_view name) {
  for (const auto& t : tags) {
    std::string_view v = t;
    // The length test keeps the index in range; pos2=接尾 yields 接尾 for pos2 but nothing for pos.
    if (v.size() > name.size() && v.starts_with(name) && v[name.size()] == '=')
      return v.substr(name.size() + 1);
  }
  return std::nullopt;
}

bool tag_contains(const std::vector<std::string>& tags, std::string_view name,
                  std::string_view needle) {
  auto v = tag_value(tags, name);
  return v && v->find(needle) != std::string_view::npos;
}

bool inflecting(Pos p) {
  return p == Pos::verb || p == Pos::adj || p == Pos::aux;
}

bool suffix_host(Pos p) {
  return p == Pos::noun || p == Pos::verb || p == Pos::adj || p == Pos::pron;
}

bool conjunctive_particle(const Token& t) {
  if (t.pos != Pos::particle || !tag_contains(t.tags, "pos2", "接続助詞")) return false;
  return t.surface == "て" || t.surface == "で" || t.surface == "ちゃ" || t.surface == "じゃ";
}

bool is_suffix(const std::vector<std::string>& tags) {
  return tag_contains(tags, "pos1", "接尾") || tag_contains(tags, "pos2", "接尾") ||
         tag_contains(tags, "pos3", "接尾");
}

Unit start_unit(Token&& t) {
  Unit u;
  // Copies the token's strings, so it must come before they are moved out below.
  u.parts.push_back(Part::of(t));
  u.surface = std::move(t.surface);
  u.reading = std::move(t.reading);
  u.lemma = std::move(t.lemma);
  u.lemma_reading = std::move(t.lemma_reading);
  u.tags = std::move(t.tags);
  u.pos = t.pos;
  return u;
}

// Lemma, tags and part of speech stay those of the opening token, which later joins are judged by.
void join(Unit& u, const Token& t) {
  u.surface += t.surface;
  u.reading += t.reading;
  u.merged = true;
  u.parts.push_back(Part::of(t));
}

// Whether t joins the last unit (whose first token's part of speech is unit_pos), by the first
// rule that decides.
Join joins(const Token& t, Pos unit_pos, std::string_view prev_surface, Pos prev_pos) {
  const auto ending = [](bool yes) { return yes ? Join::ending : Join::starts; };
  // In 学生 + でし + た the noun can't take でし, which starts a unit as an auxiliary and then takes た.
  if (t.pos == Pos::aux) return ending(inflecting(unit_pos));
  if (conjunctive_particle(t)) return ending(inflecting(unit_pos));
  if ((t.pos == Pos::verb || t.pos == Pos::adj) && tag_contains(t.tags, "pos2", "非自立")) {
    // After て or で the previous part of speech doesn't matter: in 食べ + て + いる it is a particle,
    // which the test below would refuse.
    if (prev_surface.ends_with("て") || prev_surface.ends_with("で")) return Join::ending;
    return ending(inflecting(prev_pos));
  }
  if (is_suffix(t.tags)) return suffix_host(unit_pos) ? Join::suffix : Join::starts;
  return Join::starts;
}

// The written kana of a unit's parts joined (図書 + 館 → としょかん, 食べ + 方 → たべかた): each
// part read as it is written, from its lemma reading, lemma and pronunciation. Part k's
// pronunciation ends at byte pron_ends[k] of the unit's reading.
std::string written_reading(const Unit& u, const std::vector<std::size_t>& pron_ends) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t k = 0; k < u.parts.size() && k < pron_ends.size(); ++k) {
    const Part& p = u.parts[k];
    // The offsets count UTF-8 bytes: トショ + カン has ends 9 and 15, so the second slice is bytes 9 to
    // 15.
    const std::string_view pron = std::string_view(u.reading).substr(from, pron_ends[k] - from);
    out +=
        tessoru_base::unicode::kata_to_hira(kana::token_kana(p.surface, p.reading, p.lemma, pron));
    from = pron_ends[k];
  }
  return out;
}

bool particle_pair(std::string_view joined) {
  return joined == "には" || joined == "とは" || joined == "よりも";
}

}  // namespace

Part Part::of(const Token& t) {
  Part p;
  p.surface = t.surface;
  p.lemma = t.lemma;
  p.reading = t.lemma_reading;
  p.cform = std::string(t.tag("cForm").value_or(""));
  p.pos = t.pos;
  return p;
}

std::vector<Unit> merge_rules(std::vector<Token> tokens) {
  std::vector<Unit> out;
  out.reserve(tokens.size());
  std::string prev_surface;
  Pos prev_pos = Pos::other;
  std::vector<std::size_t> pron_ends;  // of the last unit's parts, in its reading
  for (auto& t : tokens) {
    // Kept for the next round's decision, since the token itself may be moved into a new unit.
    std::string surface = t.surface;
    const Pos pos = t.pos;
    const Join how = out.empty() ? Join::starts : joins(t, out.back().pos, prev_surface, prev_pos);
    if (how != Join::starts) {
      Unit& u = out.back();
      join(u, t);
      pron_ends.push_back(u.reading.size());
      // A word made with a suffix is a word of its own (図書館, not 図書): it is looked up and
      // saved as the whole.
      if (how == Join::suffix) {
        // A later ending extends the surface but not this lemma; another suffix recomputes it from
        // the whole unit.
        u.lemma = u.surface;
        u.lemma_reading = written_reading(u, pron_ends);
      }
    } else {
      out.push_back(start_unit(std::move(t)));
      pron_ends.assign(1, out.back().reading.size());
    }
    prev_surface = std::move(surface);
    prev_pos = pos;
  }
  return out;
}

std::vector<Join> join_kinds(const std::vector<Token>& tokens) {
  std::vector<Join> out;
  out.reserve(tokens.size());
  Pos unit_pos = Pos::other;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const Join how =
        i == 0 ? Join::starts : joins(t, unit_pos, tokens[i - 1].surface, tokens[i - 1].pos);
    // Changes only when a unit starts, matching the part of speech merge_rules reads from its last
    // unit.
    if (how == Join::starts) unit_pos = t.pos;
    out.push_back(how);
  }
  return out;
}

std::vector<Unit> merge(std::vector<Token> tokens) {
  return merge_rules(std::move(tokens));
}

Unit fuse(std::vector<Unit> run) {
  Unit u;
  if (run.empty()) return u;
  for (auto& r : run) {
    u.surface += r.surface;
    // Particles are read as written, so は stays は rather than its spoken わ.
    u.reading += r.pos == Pos::particle ? r.surface : r.reading;
    for (auto& p : r.parts) u.parts.push_back(std::move(p));
  }
  u.lemma = u.surface;
  u.lemma_reading = u.reading;
  u.tags = std::move(run.front().tags);
  u.pos = run.front().pos;
  u.merged = true;
  return u;
}

std::vector<Unit> merge_with_dict(std::vector<Token> tokens, const HeadwordTest& is_headword) {
  std::vector<Unit> units = merge_rules(std::move(tokens));
  // An unset test accepts nothing, leaving only the particle pairs to fuse.
  const auto headword = [&](const std::string& s) { return is_headword && is_headword(s); };
  // Moves the run out, closes the gap and puts the fused unit in slot i. References into units
  // must not be used after the call, because the erase shifts or removes what they point to.
  const auto replace = [&](std::size_t i, std::size_t count) {
    std::vector<Unit> run(std::make_move_iterator(units.begin() + i),
                          std::make_move_iterator(units.begin() + i + count));
    units.erase(units.begin() + i + 1, units.begin() + i + count);
    units[i] = fuse(std::move(run));
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    // When 私 + に + は isn't a headword as a whole, the loop moves on and には still fuses as a pair
    // at the next index.
    if (i + 2 < units.size()) {
      const Unit& u0 = units[i];
      const Unit& u1 = units[i + 1];
      const Unit& u2 = units[i + 2];
      if (!u0.merged && u0.pos == Pos::pron && !u1.merged &&
          tag_contains(u1.tags, "pos2", "格助詞") && !u2.merged &&
          tag_contains(u2.tags, "pos2", "係助詞") &&
          headword(u0.surface + u1.surface + u2.surface)) {
        replace(i, 3);
        continue;
      }
    }
    if (i + 1 < units.size()) {
      const Unit& u0 = units[i];
      const Unit& u1 = units[i + 1];
      // A fused unit is marked merged, so it can't grow again: once two of three nouns fuse, the
      // third can only pair with what follows it.
      if (u0.merged || u1.merged) continue;
      const std::string joined = u0.surface + u1.surface;
      const bool compound = u0.pos == Pos::noun && u1.pos == Pos::noun &&
                            tag_contains(u0.tags, "pos2", "普通名詞") &&
                            tag_contains(u1.tags, "pos2", "普通名詞") && headword(joined);
      const bool pair = tag_contains(u0.tags, "pos2", "格助詞") &&
                        tag_contains(u1.tags, "pos2", "係助詞") && particle_pair(joined);
      if (compound || pair) replace(i, 2);
    }
  }
  return units;
}

}  // namespace tessoru_core::wordunit
