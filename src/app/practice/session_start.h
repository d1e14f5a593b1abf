#pragma once
// Starting a practice session: the rotation seed, the choice of source ("drill_source"), the
// saved-word builders and the swap of the active session.
//
// "vocab-local" drills the saved sentences the learner took words from; "vocab-cloud" drills
// example sentences the language model wrote for saved words, cached in the store so that a word
// is sent to the model once; anything else is the grammar-point builder, which is also where a
// saved-word source that yields no drill falls back, silently.
//
// The new session is stored and put in place under the session lock, so that an answer submitted
// meanwhile on the main thread can neither overwrite its stored record nor move it into the
// history; its pending reviews follow under their own lock, the two never held together.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/practice/chat_commands.h"
#include "app/practice/session_builder.h"
#include "app/router/invoke.h"
#include "app/router/records.h"
#include "core/clock.h"

namespace tessoru_lang_ja {
class JapaneseProvider;
}

namespace tessoru {

struct AppState;

// The session counter text read as a number: decimal digits, optionally after one "+"; anything
// else (and a value beyond 64 bits) is 0.
std::uint64_t parse_rotation(std::optional<std::string_view> text);

// The seed of a new session: "session_rotation" read and written back one higher with a store,
// the in-memory counter without one.
std::uint64_t next_seed(AppState& state);

// Drills from the saved sentences behind saved words; nothing when no word has a usable one.
std::optional<BuiltSession> build_local(tessoru_store::SqliteStore* store,
                                        const tessoru_lang_ja::JapaneseProvider* analyser,
                                        std::int64_t today, std::uint64_t seed,
                                        const tessoru_core::clock::Clock& clock = {});

// Drills from model-made sentences for up to six saved words (cached ones are not asked for);
// nothing without a key or when no sentence is ready.
std::optional<BuiltSession> build_cloud(AppState& state,
                                        const tessoru_lang_ja::JapaneseProvider* analyser,
                                        std::int64_t today, std::uint64_t seed,
                                        const AskModel& ask = ask_deepseek,
                                        const tessoru_core::clock::Clock& clock = {});

StepDto start_session(AppState& state, const AskModel& ask = ask_deepseek,
                      const tessoru_core::clock::Clock& clock = {});

namespace session_start_commands {
Outcome start_session(Invocation& inv);
}  // namespace session_start_commands

}  // namespace tessoru
