#pragma once
// Grammar-point sessions: up to five drills of the learner's level, each a point of the grammar
// library with an example that really shows it, then one production step; and the session around
// one point the learner picked. Builders only read the store, the library and the analyser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "core/clock.h"
#include "core/curriculum.h"
#include "core/lang.h"
#include "core/session.h"
#include "core/vocab.h"
#include "dict-grammar/grammar_dict.h"

namespace tessoru_store {
class SqliteStore;
}
namespace tessoru_lang_ja {
class JapaneseProvider;
}

namespace tessoru {

using tessoru_core::curriculum::JlptLevel;
using tessoru_core::lang::LanguageProvider;
using tessoru_core::session::DrillSession;
using tessoru_core::vocab::VocabItem;
using tessoru_dict_grammar::GrammarDict;
using tessoru_dict_grammar::GrammarPoint;

// The preference "jlpt_level"; N5 without a store or when it is absent or does not parse.
JlptLevel session_level(tessoru_store::SqliteStore* store);

// "N4 · 〜ている".
std::string point_pattern(const GrammarPoint& p);

// The example sentence to drill for the point; nothing when it has no usable one.
std::optional<std::string> fitting_example(const GrammarPoint& p, const LanguageProvider* provider);

// The session shown when no source has a sentence to drill: a production step nobody checks,
// whose instruction never suggests the source the learner already chose.
DrillSession fallback_session(bool cloud_chosen = false);

struct BuiltSession {
  DrillSession session;
  std::vector<VocabItem> words;  // at most one: the word the production step asks for
};

BuiltSession build_session(tessoru_store::SqliteStore* store, const LanguageProvider* provider,
                           const GrammarDict* dict, std::int64_t today, std::uint64_t counter,
                           const tessoru_core::clock::Clock& clock = {});

struct PatternSession {
  DrillSession session;
  std::vector<SessionReview> reviews;
};

// The session around one point and the learner's own sentence (at most two drills).
PatternSession build_pattern_session(const GrammarPoint& p, std::string_view sentence,
                                     tessoru_store::SqliteStore* store,
                                     const LanguageProvider* provider, std::int64_t today,
                                     const tessoru_core::clock::Clock& clock = {});

// A saved sentence cut down to at most 30 moras around the term (moras from the analyser's
// pronunciations, characters without it).
std::optional<std::string> fit_drill_sentence(std::string_view sentence, std::string_view term,
                                              const tessoru_lang_ja::JapaneseProvider* analyser);

}  // namespace tessoru
