/*
 * Turns grammar points into practice sessions. build_session takes the points of the learner's
 * level, keeps those for which fitting_example finds a sentence, orders them by past practice,
 * then makes drills of the leading ones and the production prompt from the very first.
 * build_pattern_session does the same for one given point, putting the learner's sentence ahead of
 * the library's. An example is matched through markers derived from the point's text, compared as
 * written and in hiragana. Nothing is kept between calls: rotation comes from the caller's
 * counter. Without a provider, examples go unchecked and drills get no candidates.
 */
#include "app/practice/session_builder.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "accent/accent_pattern.h"
#include "app/practice/saved_word_pool.h"
#include "base/unicode.h"
#include "core/drill.h"
#include "core/drill_text.h"
#include "core/grammar_text.h"
#include "lang-ja/japanese_provider.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

namespace uni = tessoru_base::unicode;
using tessoru_core::drill::DrillKind;
using tessoru_core::drill::MechanicalDrill;
using tessoru_core::drill::ProductionPrompt;
using tessoru_core::drill_text::production_markers;

constexpr std::string_view kTaskTemplate = "用『{}』说一件你自己的事";

// Two different code points look alike here, the wave dash and the fullwidth tilde; a point may be
// written with either.
bool is_tilde(char32_t c) {
  return c == U'〜' || c == U'～';
}

std::optional<std::string> own_example(const GrammarPoint& p) {
  if (p.example.empty()) return std::nullopt;
  return p.example;
}

// The readings of the text's tokens in hiragana, a token without a reading by its surface.
std::string kana_string(std::string_view text, const LanguageProvider& provider) {
  std::string out;
  for (const auto& t : provider.tokenize(text)) {
    // Only readings are converted to hiragana, so a surface used as fallback keeps its script.
    // Sentence and marker both pass through here and stay comparable.
    out += t.reading.empty() ? t.surface : uni::kata_to_hira(t.reading);
  }
  return out;
}

// Tries the marker as written, then by reading, so a kanji and a kana spelling of the same word
// match. The caller passes the sentence's kana in, so it is worked out once per sentence and not
// once per marker.
bool holds_marker(std::string_view sentence, const std::string& sentence_kana,
                  std::string_view marker, const LanguageProvider& provider) {
  if (sentence.find(marker) != std::string_view::npos) return true;
  if (sentence_kana.find(kana_string(marker, provider)) != std::string::npos) return true;
  const std::u32string cps = uni::code_points(marker);
  // A marker of three or more code points ending in hiragana may lose its last one, which lets a
  // changed ending match: わけだ becomes わけ and is found in わけです. Two-character markers are left
  // whole, since a single character would match almost anywhere.
  if (cps.size() >= 3 && cps.back() >= 0x3041 && cps.back() <= 0x3093) {
    const std::string shorter = uni::to_utf8(std::u32string_view(cps).substr(0, cps.size() - 1));
    if (sentence.find(shorter) != std::string_view::npos) return true;
    if (sentence_kana.find(kana_string(shorter, provider)) != std::string::npos) return true;
  }
  return false;
}

// Sentences listed after "例文" in the meaning text.
std::vector<std::string> listed_examples(std::string_view meaning) {
  std::vector<std::string> out;
  constexpr std::string_view kHead = "例文";
  const std::size_t at = meaning.find(kHead);
  if (at == std::string_view::npos) return out;
  std::string_view section = meaning.substr(at);
  // The list ends at the first slash; without one, find gives npos and substr keeps the whole
  // rest.
  section = section.substr(0, section.find('/'));
  section.remove_prefix(kHead.size());

  std::u32string clean;
  bool in_bracket = false;
  for (char32_t c : uni::code_points(section)) {
    if (c == U'【') {
      in_bracket = true;
      continue;
    }
    if (c == U'】') {
      in_bracket = false;
      continue;
    }
    // Bracketed text is dropped along with its brackets; an opening bracket that is never closed
    // swallows the rest of the section.
    if (in_bracket || uni::is_white_space(c)) continue;
    if (std::u32string_view(U";×※▲△○◯✕；").find(c) != std::u32string_view::npos) continue;
    clean.push_back(c);
  }

  std::u32string current;
  for (char32_t c : clean) {
    current.push_back(c);
    // A sentence is complete only at a closing mark, so text after the last mark never reaches the
    // result.
    if (std::u32string_view(U"。！？!?").find(c) == std::u32string_view::npos) continue;
    std::size_t lead = 0;
    while (lead < current.size() && (current[lead] == U'、' || current[lead] == U'。')) ++lead;
    const std::u32string_view kept = std::u32string_view(current).substr(lead);
    // The length counts the closing mark: はい。 has three code points and is dropped, as is a lone 。
    // that the lead trimming has emptied.
    if (kept.size() >= 4) {
      std::string s = uni::to_utf8(kept);
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    }
    current.clear();
  }
  return out;
}

// Adds the saved word to what the answer must contain, unless the point's own markers already hold
// it; a null word leaves the markers unchanged.
std::vector<std::string> with_word(std::vector<std::string> markers, const VocabItem* word) {
  if (word != nullptr && std::find(markers.begin(), markers.end(), word->lemma) == markers.end()) {
    markers.push_back(word->lemma);
  }
  return markers;
}

std::optional<tessoru_core::corpus::ClipSource> reference_of(tessoru_store::SqliteStore* store,
                                                             const VocabItem* word) {
  if (store == nullptr || word == nullptr || !word->source_id) return std::nullopt;
  return store->clip(*word->source_id);
}

// The word is optional: with null the prompt asks for the grammar point alone and carries no
// reference clip.
ProductionPrompt point_prompt(const GrammarPoint& p, const VocabItem* word,
                              tessoru_store::SqliteStore* store) {
  ProductionPrompt prompt;
  prompt.structure = p.point;
  prompt.instruction = tessoru_core::drill_text::prod_instruction(
      fmt::format(fmt::runtime(kTaskTemplate), p.point), word);
  prompt.must_include = with_word(production_markers(p.point), word);
  prompt.reference = reference_of(store, word);
  return prompt;
}

MechanicalDrill point_drill(std::string pattern, std::string cue, std::string expected,
                            const LanguageProvider* provider) {
  MechanicalDrill d{
      DrillKind::substitution, std::move(pattern), std::move(cue), std::move(expected), {}};
  // Reads d.expected because the parameter was moved from just above.
  if (provider != nullptr)
    d.candidates = tessoru_core::drill::generate_candidates(d.expected, *provider);
  return d;
}

}  // namespace

JlptLevel session_level(tessoru_store::SqliteStore* store) {
  if (store == nullptr) return JlptLevel::N5;
  auto pref = store->get_pref("jlpt_level");
  if (!pref) return JlptLevel::N5;
  return JlptLevel::from_code(*pref).value_or(JlptLevel::N5);
}

// This text is both the drill's label and the input of practice_key when build_session looks up
// past results, so changing its format would cut points off from results recorded under the old
// one.
std::string point_pattern(const GrammarPoint& p) {
  return p.level + " · " + p.point;
}

std::optional<std::string> fitting_example(const GrammarPoint& p,
                                           const LanguageProvider* provider) {
  const std::u32string point = uni::code_points(p.point);
  std::size_t lead = 0;
  while (lead < point.size() && uni::is_white_space(point[lead])) ++lead;
  // Only points that open with a tilde are checked against their sentence; others return their own
  // example as it is, or nothing when it is empty.
  if (lead == point.size() || !is_tilde(point[lead])) return own_example(p);

  std::vector<std::vector<std::string>> alternatives;
  std::u32string rest = point;
  std::size_t from = 0;
  // Splits the point at half-width or fullwidth slashes, each part being an alternative form. At
  // the last part cut equals the size, so from becomes size + 1 and the loop ends.
  while (from <= rest.size()) {
    std::size_t cut = rest.find_first_of(U"/／", from);
    if (cut == std::u32string::npos) cut = rest.size();
    std::string alt(uni::trim(uni::to_utf8(std::u32string_view(rest).substr(from, cut - from))));
    std::u32string alt_cps = uni::code_points(alt);
    std::size_t tildes = 0;
    while (tildes < alt_cps.size() && is_tilde(alt_cps[tildes])) ++tildes;
    // The part's own tildes are stripped and one is put back, so that a later part written without
    // a tilde gives markers in the same way as the first.
    auto markers =
        production_markers("～" + uni::to_utf8(std::u32string_view(alt_cps).substr(tildes)));
    if (!markers.empty()) alternatives.push_back(std::move(markers));
    from = cut + 1;
  }
  if (provider == nullptr || alternatives.empty()) return own_example(p);

  std::vector<std::string> candidates;
  // The point's own example goes first and therefore wins over the sentences listed in the meaning
  // when both fit.
  if (!p.example.empty()) candidates.push_back(p.example);
  for (auto& s : listed_examples(p.meaning)) {
    if (std::find(candidates.begin(), candidates.end(), s) == candidates.end()) {
      candidates.push_back(std::move(s));
    }
  }
  for (const auto& sentence : candidates) {
    const std::string sentence_kana = kana_string(sentence, *provider);
    for (const auto& markers : alternatives) {
      // One alternative is enough, but all of its markers must be present. If no sentence passes,
      // the result is empty and build_session leaves the point out.
      const bool fits = std::all_of(markers.begin(), markers.end(), [&](const std::string& m) {
        return holds_marker(sentence, sentence_kana, m, *provider);
      });
      if (fits) return sentence;
    }
  }
  return std::nullopt;
}

// Holds no drills, which is how start_session recognises that there was nothing to practise: it
// tests for a progress total of zero.
DrillSession fallback_session(bool cloud_chosen) {
  ProductionPrompt prompt;
  prompt.structure = "练习暂不可用";
  prompt.instruction =
      cloud_chosen ? "AI 造句这次没有可用的句子(要有 DeepSeek key 且服务可用),也没有别的句子可练。"
                     "稍后再试,或在「查」里收藏一句日语中的词,就能用原句练习。"
                   : "还没有可练的句子:语法库没有载入,收藏的词也还没有原句。"
                     "在「查」里收藏一句日语中的词,就能用原句练习。";
  return DrillSession({}, std::move(prompt));
}

BuiltSession build_session(tessoru_store::SqliteStore* store, const LanguageProvider* provider,
                           const GrammarDict* dict, std::int64_t today, std::uint64_t counter,
                           const tessoru_core::clock::Clock& clock) {
  const JlptLevel level = session_level(store);
  if (dict == nullptr) return {fallback_session(), {}};

  std::vector<GrammarPoint> points;
  for (auto& p : dict->by_level(level.code())) {
    if (auto example = fitting_example(p, provider)) {
      // The chosen sentence replaces the library's example, so the drills built further down
      // expect the sentence that passed the check.
      p.example = std::move(*example);
      points.push_back(std::move(p));
    }
  }
  if (points.empty()) return {fallback_session(), {}};

  // Rotating before the stable sort decides the order among equal keys: with 5 points and counter
  // 7, index 2 comes first. The empty check above keeps the modulo from dividing by zero.
  std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(counter % points.size()),
              points.end());

  const std::map<std::string, tessoru_store::PracticeTotals> stats =
      store != nullptr ? store->practice_stats()
                       : std::map<std::string, tessoru_store::PracticeTotals>{};
  using Key = std::tuple<int, std::int64_t, std::int64_t>;
  std::vector<std::pair<Key, GrammarPoint>> keyed;
  for (auto& p : points) {
    // Keys sort ascending: unpractised points (0) come before practised ones (1), then lower
    // success per thousand, then the older last_at. 1 success in 2 tries gives 500 and comes
    // before 3 in 4, which gives 750.
    Key key{0, 0, 0};
    if (auto it = stats.find(tessoru_core::drill::practice_key(point_pattern(p)));
        it != stats.end()) {
      const auto& t = it->second;
      key = {1, t.tries > 0 ? t.successes * 1000 / t.tries : 0, t.last_at};
    }
    keyed.emplace_back(key, std::move(p));
  }
  // Compares keys only, so that ties keep the rotated order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<MechanicalDrill> drills;
  for (std::size_t i = 0; i < std::min<std::size_t>(keyed.size(), 5); ++i) {
    const GrammarPoint& p = keyed[i].second;
    drills.push_back(point_drill(point_pattern(p),
                                 "意思:" + tessoru_core::grammar_text::short_zh(p.meaning),
                                 p.example, provider));
  }

  std::optional<VocabItem> word = pick_vocab_word(store, today, counter, clock);
  const VocabItem* w = word ? &*word : nullptr;
  // The front exists because points was not empty. The prompt is about the same point as the first
  // drill.
  BuiltSession out{DrillSession(std::move(drills), point_prompt(keyed.front().second, w, store)),
                   {}};
  // Moved only now, because w points into word while the prompt is being built.
  if (word) out.words.push_back(std::move(*word));
  return out;
}

PatternSession build_pattern_session(const GrammarPoint& p, std::string_view sentence,
                                     tessoru_store::SqliteStore* store,
                                     const LanguageProvider* provider, std::int64_t today,
                                     const tessoru_core::clock::Clock& clock) {
  namespace gt = tessoru_core::grammar_text;
  const std::string pattern = point_pattern(p);
  const std::string cue = "意思:" + gt::short_zh(gt::clean_grammar_text(p.meaning));

  std::vector<MechanicalDrill> drills;
  const std::string own(uni::trim(sentence));
  // The learner's sentence is drilled as given, apart from trimming, with no check that it shows
  // the point.
  if (!own.empty()) drills.push_back(point_drill(pattern, cue, own, provider));
  if (auto example = fitting_example(p, provider)) {
    const std::string fit(uni::trim(*example));
    // Skips the library's example when it equals the learner's sentence, so the same drill does
    // not appear twice.
    if (!fit.empty() && (drills.empty() || drills.front().expected != fit)) {
      drills.push_back(point_drill(pattern, cue, fit, provider));
    }
  }

  auto pool = saved_words_from(store, today, 0, 1, clock);
  const VocabItem* word = pool.empty() ? nullptr : &pool.front();
  PatternSession out{DrillSession(std::move(drills), point_prompt(p, word, store)), {}};
  // The pool can fall back to words that are not due or not in review, so both conditions are
  // tested again before the word is listed for review.
  if (word != nullptr && word->learning && word->card.due_day <= today) {
    out.reviews.push_back({word->id, word->lemma});
  }
  return out;
}

std::optional<std::string> fit_drill_sentence(std::string_view sentence, std::string_view term,
                                              const tessoru_lang_ja::JapaneseProvider* analyser) {
  // The cutting is done by the core function; this wrapper supplies the length measure, mora_len
  // bound to the analyser.
  return tessoru_core::drill_text::fit_drill_sentence(
      sentence, term, analyser,
      [analyser](std::string_view text) { return tessoru::mora_len(text, analyser); });
}

}  // namespace tessoru
