#pragma once
// The one application state, built once by the setup step and published to the state registry.
//
// Each mutable part has its own lock (a Guarded value); no code path holds two of these locks at
// once, and the locks of `session` and `session_reviews` are never held together. A handler may
// call the store while holding a field lock; the store never takes one of these locks.
//
// The loader thread receives shared handles to the set-once slots and the dictionary-attempted
// flag before the state is published; it fills each slot at most once and never looks the state
// up. A command that finds a slot empty answers its placeholder.
//
// Types of other components are only declared here; "none" for a pointer-held part is null.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/once_slot.h"

namespace tessoru_store {
class SqliteStore;
}
namespace tessoru_core::session {
class DrillSession;
}
namespace tessoru_score_jp {
class JpVoiceScorer;
}
namespace tessoru_dict_jmdict {
class JmdictDict;
}
namespace tessoru_tts_kokoro {
class KokoroTts;
}
namespace tessoru_accent_jp {
class AccentDict;
}
namespace tessoru_dict_grammar {
class GrammarDict;
}

namespace tessoru {

namespace sync {
struct Session;
}
namespace media {
class MediaServer;
}
struct OpenDoc;
class GrammarIndex;

// One saved word waiting for review in the active practice session.
struct SessionReview {
  std::int64_t word_id = 0;
  std::string term;
};

template <class T>
using SharedSlot = std::shared_ptr<tessoru_base::OnceSlot<T>>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  // Absent when the database could not be opened: the application then runs without persistence.
  // Never replaced after setup.
  std::shared_ptr<tessoru_store::SqliteStore> store;
  std::filesystem::path data_root;

  // The signed-in cloud session; null when signed out.
  tessoru_base::Guarded<std::shared_ptr<sync::Session>> sync_session;
  // The active practice session (null when none) and its pending reviews.
  tessoru_base::Guarded<std::shared_ptr<tessoru_core::session::DrillSession>> session;
  tessoru_base::Guarded<std::vector<SessionReview>> session_reviews;
  // The language-model key.
  tessoru_base::Guarded<std::optional<std::string>> cloud_key;

  SharedSlot<tessoru_score_jp::JpVoiceScorer> voice_scorer =
      std::make_shared<tessoru_base::OnceSlot<tessoru_score_jp::JpVoiceScorer>>();
  SharedSlot<tessoru_dict_jmdict::JmdictDict> jmdict =
      std::make_shared<tessoru_base::OnceSlot<tessoru_dict_jmdict::JmdictDict>>();
  // True once the loader has tried to open JMdict (stored with release after the slot was filled;
  // read with acquire): an empty slot then means "unavailable" rather than "loading".
  SharedFlag dict_attempted = std::make_shared<std::atomic<bool>>(false);
  // One video transcription or refinement at a time.
  SharedFlag asr_running = std::make_shared<std::atomic<bool>>(false);

  // The media server of the open video and the open document; null when none.
  tessoru_base::Guarded<std::shared_ptr<media::MediaServer>> media;
  tessoru_base::Guarded<std::shared_ptr<OpenDoc>> doc;

  SharedSlot<tessoru_tts_kokoro::KokoroTts> tts =
      std::make_shared<tessoru_base::OnceSlot<tessoru_tts_kokoro::KokoroTts>>();
  SharedSlot<tessoru_accent_jp::AccentDict> accent =
      std::make_shared<tessoru_base::OnceSlot<tessoru_accent_jp::AccentDict>>();
  SharedSlot<tessoru_dict_grammar::GrammarDict> grammar =
      std::make_shared<tessoru_base::OnceSlot<tessoru_dict_grammar::GrammarDict>>();

  // Built on first use by the grammar commands; not handed to any thread at start.
  tessoru_base::OnceSlot<GrammarIndex> grammar_index;

  // Rotation seed source for practice sessions started without a store (fetch_add, seq_cst).
  std::atomic<std::uint64_t> rotation_counter{0};
};

}  // namespace tessoru
