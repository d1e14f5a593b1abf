/*
 * Answers requests for word analysis, bare tokens, analyser status and dictionary entries, and
 * corrects stored readings once. Analysis runs the analyser's tokens through the dictionary merge,
 * then joins each unit with its saved state and pitch accent. The analyser, the store and the
 * dictionaries may each be absent; a handler tests for those it uses, so a missing one gives an
 * empty, null or reduced answer instead of a failure.
 */
#include "app/analysis/analysis_commands.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "accent/accent_dict.h"
#include "app/state/app_state.h"
#include "app/state/log.h"
#include "assets/paths.h"
#include "base/unicode.h"
#include "core/wordunit.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace tessoru {

using tessoru_core::lang::Pos;

void AnalyzedTokenDto::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("surface", surface);
  w.field("lemma", lemma);
  w.field("reading", reading);
  w.field("lemma_reading", lemma_reading);
  w.field("pos", pos);
  w.field("status", status);
  w.field("in_vocab", in_vocab);
  w.field("vocab_id", vocab_id);
  w.field("gloss", gloss);
  w.field("accent", accent);
  if (!parts.empty()) w.field("parts", parts);
  w.field("suggest", suggest);
  w.end_object();
}

void TokenDto::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("surface", surface);
  w.field("lemma", lemma);
  w.field("reading", reading);
  w.field("pos", pos);
  w.end_object();
}

namespace analysis_commands {
namespace {

// The dictionary gets this cap before the handler re-orders the entries, so a better match beyond
// the sixth is not brought in.
constexpr std::uint32_t kLookupLimit = 6;
// Set once the repair has run; under a different key the repair would run again over the stored
// Japanese words.
constexpr std::string_view kRepairPref = "reading_repair_v1";

// "known" past 20 days or 4 successful reviews in a row; every other saved item is "learning".
std::string_view saved_status(const tessoru_store::SavedState& saved) {
  // Both tests are strict: 20 days with 4 reviews is still "learning", and a fifth review in a row
  // is enough by itself.
  return saved.interval_days > 20 || saved.reps > 4 ? "known" : "learning";
}

bool content_word(Pos p) {
  return p == Pos::noun || p == Pos::verb || p == Pos::adj || p == Pos::adv || p == Pos::pron;
}

// The part of speech decides first, so a saved particle still reads as "particle"; only the
// default branch looks at the saved state, and a null there means "new".
std::string_view status_for(Pos p, const tessoru_store::SavedState* saved) {
  switch (p) {
    case Pos::particle:
      return "particle";
    case Pos::aux:
      return "grammar";
    case Pos::conj:
    case Pos::interj:
    case Pos::symbol:
    case Pos::other:
      return "plain";
    default:
      return saved ? saved_status(*saved) : "new";
  }
}

bool suggestable(const tessoru_core::wordunit::Unit& u) {
  if (!content_word(u.pos)) return false;
  for (const auto& tag : u.tags) {
    for (std::string_view bad : {"数詞", "非自立", "助数詞", "接尾"}) {
      // A substring test, so 接尾 also catches a longer tag such as 接尾辞; one hit in any tag rules
      // the unit out.
      if (tag.find(bad) != std::string::npos) return false;
    }
  }
  return true;
}

std::string pos_text(Pos p) {
  return std::string(tessoru_core::lang::pos_name(p));
}

}  // namespace

Outcome analyze(Invocation& inv) {
  const auto* provider = tessoru_lang_ja::shared();
  if (!provider) return answer(std::vector<AnalyzedTokenDto>{});
  AppState& state = inv.state();

  const auto* dict = state.jmdict ? state.jmdict->get() : nullptr;
  // Answers false for every text when there is no dictionary, so the merge is told of no
  // headwords.
  const auto headword = [dict](std::string_view text) { return dict && dict->has(text); };
  auto units = tessoru_core::wordunit::merge_with_dict(
      provider->tokenize(inv.get<std::string>("text")), headword);

  // Only the units' own lemmas are looked up (one index look-up each, all in one read), so a
  // sentence costs the same however many words are saved.
  std::vector<std::string_view> lemmas;
  std::vector<std::optional<tessoru_store::SavedState>> saved;
  // With no store both lists stay empty, so content words read as "new" and no unit is marked as
  // saved.
  if (state.store) {
    lemmas.reserve(units.size());
    for (const auto& u : units) {
      if (std::find(lemmas.begin(), lemmas.end(), u.lemma) == lemmas.end())
        lemmas.push_back(u.lemma);
    }
    saved = state.store->saved_states(
        tessoru_core::lang::lang_from_code(inv.get<std::string>("lang")), lemmas);
  }
  const auto saved_of = [&](std::string_view lemma) -> const tessoru_store::SavedState* {
    const auto at = std::find(lemmas.begin(), lemmas.end(), lemma) - lemmas.begin();
    const auto k = static_cast<std::size_t>(at);
    return k < saved.size() && saved[k] ? &*saved[k] : nullptr;
  };

  const auto* accent = state.accent ? state.accent->get() : nullptr;
  std::vector<AnalyzedTokenDto> out;
  out.reserve(units.size());
  for (auto& u : units) {
    const auto* s = saved_of(u.lemma);
    AnalyzedTokenDto d;
    d.status = std::string(status_for(u.pos, s));
    // Merged units and function words keep a null accent. The unit's own reading is tried before
    // the dictionary form's, so an inflected form can still find its row.
    if (accent && !u.merged && content_word(u.pos)) {
      if (auto k = accent->accent(u.lemma, tessoru_base::unicode::kata_to_hira(u.reading),
                                  tessoru_base::unicode::kata_to_hira(u.lemma_reading)))
        d.accent = tessoru_accent_jp::kernel_u8(*k);
    }
    if (u.merged) {
      for (const auto& p : u.parts) {
        d.parts.push_back(PartDto{p.surface, p.lemma,
                                  tessoru_base::unicode::kata_to_hira(p.reading), pos_text(p.pos),
                                  p.cform});
      }
    }
    if (s) {
      d.in_vocab = true;
      d.vocab_id = s->id;
      d.gloss = s->gloss;
    }
    d.suggest = suggestable(u);
    d.pos = pos_text(u.pos);
    d.surface = std::move(u.surface);
    d.lemma = std::move(u.lemma);
    d.reading = std::move(u.reading);
    d.lemma_reading = std::move(u.lemma_reading);
    out.push_back(std::move(d));
  }
  return answer(out);
}

Outcome tokenize(Invocation& inv) {
  std::vector<TokenDto> out;
  if (const auto* provider = tessoru_lang_ja::shared()) {
    for (auto& t : provider->tokenize(inv.get<std::string>("text"))) {
      out.push_back(TokenDto{std::move(t.surface), std::move(t.lemma), std::move(t.reading),
                             pos_text(t.pos)});
    }
  }
  return answer(out);
}

Outcome ja_status(Invocation& inv) {
  static constexpr std::string_view kStates[] = {"loading", "failed", "ready"};
  const std::uint8_t s = tessoru_lang_ja::shared_state();
  const auto paths = tessoru_assets::resolve(inv.state().data_root);
  tessoru_base::json::Writer w;
  w.begin_object();
  // The state indexes the names: 0 is loading, 1 failed, 2 ready; a value past the table reads as
  // loading.
  w.field("state", s < 3 ? kStates[s] : std::string_view("loading"));
  w.field("unidic", paths.unidic.string());
  w.end_object();
  return Body{Body::Kind::kJson, w.take()};
}

Outcome repair_vocab_readings(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer_null();
  // 0 tells the caller that the repair is already done; null means it could not run, and since the
  // preference is then not set, a later call tries again.
  if (store->get_pref(kRepairPref)) return answer(0);
  const auto* provider = tessoru_lang_ja::shared();
  if (!provider) return answer_null();

  // The new readings are found first, then written in one transaction.
  struct Repair {
    tessoru_core::vocab::VocabItem item;
    std::string reading;
  };
  std::vector<Repair> repairs;
  for (auto& item : store->all(tessoru_core::lang::Lang::ja)) {
    auto units = tessoru_core::wordunit::merge_rules(provider->tokenize(item.lemma));
    // A lemma that splits into several units has no single dictionary reading to take over, so it
    // is left alone.
    if (units.size() != 1) continue;
    auto& u = units.front();
    // The unit must give back the stored lemma itself, otherwise its reading belongs to another
    // word. Empty and unchanged readings need no write.
    if (u.lemma != item.lemma || u.lemma_reading.empty() || u.lemma_reading == item.reading)
      continue;
    repairs.push_back({std::move(item), std::move(u.lemma_reading)});
  }
  // Holds pointers into repairs, which must not grow or be re-ordered from here on.
  std::vector<const Repair*> done;
  const bool committed = store->write_batch([&](tessoru_store::VocabBatch& batch) {
    for (const auto& r : repairs) {
      if (batch.update_vocab(r.item.id, r.item.lemma, r.reading, r.item.gloss)) done.push_back(&r);
    }
  });
  if (!committed) return answer_null();
  const std::uint64_t repaired = done.size();
  for (const Repair* r : done) {
    std::fputs(fmt::format("[tessoru] 修读音:{} 「{}」→「{}」\n", r->item.lemma, r->item.reading,
                           r->reading)
                   .c_str(),
               stderr);
  }
  // Set even when nothing needed repair, but only after a commit, so a failed batch is tried again
  // on a later call.
  store->set_pref(kRepairPref, "done");
  if (repaired > 0) log_line("[tessoru] 词表读音修复完成:{} 条", repaired);
  return answer(repaired);
}

Outcome lookup(Invocation& inv) {
  AppState& state = inv.state();
  LookupDto dto;
  const auto* dict = state.jmdict ? state.jmdict->get() : nullptr;
  if (!dict) {
    const bool tried =
        state.dict_attempted && state.dict_attempted->load(std::memory_order_acquire);
    dto.status = tried ? "unavailable" : "loading";
    return answer(dto);
  }
  auto entries = dict->lookup(inv.get<std::string>("lemma"), kLookupLimit);

  const auto pos = inv.opt<std::string>("pos");
  if (pos && !pos->empty() && entries.size() >= 2) {
    // The sort is stable, so entries on either side of the match keep the dictionary's order.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      return tessoru_dict_jmdict::pos_matches(*pos, a.pos) &&
             !tessoru_dict_jmdict::pos_matches(*pos, b.pos);
    });
  }
  const auto reading = inv.opt<std::string>("reading");
  if (reading && !reading->empty() && entries.size() >= 2) {
    // Both sides are folded to hiragana, so a katakana reading from the caller matches a hiragana
    // one.
    const std::string key = tessoru_base::unicode::kata_to_hira(*reading);
    const auto matches = [&](const tessoru_dict_jmdict::DictEntry& e) {
      for (const auto& r : e.readings)
        if (tessoru_base::unicode::kata_to_hira(r) == key) return true;
      return false;
    };
    // Running last, this sort outranks the one by part of speech, which survives only as the
    // tie-break. With A matching the part of speech, B the reading and C both, A B C becomes A C
    // B, then C B A.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return matches(a) && !matches(b); });
  }

  dto.status = "ready";
  dto.entries.reserve(entries.size());
  for (auto& e : entries) {
    dto.entries.push_back(LexEntryDto{std::move(e.readings), std::move(e.pos), std::move(e.brief),
                                      std::move(e.senses), e.common, std::move(e.zh)});
  }
  return answer(dto);
}

}  // namespace analysis_commands
}  // namespace tessoru
