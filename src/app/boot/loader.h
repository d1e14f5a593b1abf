#pragma once
// The loader thread: loads the analyser at once when its dictionary is already here, ensures the
// downloadable assets, then loads the analyser (unless loaded) and the three dictionaries one after
// another, then the pronunciation scorer and the speech engine on two
// threads, and finally warms the speech cache with today's due words.
//
// It reaches the application state only through the handles it is given, never through the
// registry, so it may run ahead of the state's publication.

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "assets/ensure.h"

namespace tessoru {

// What the loader calls; `default_loader_services()` binds the real components, tests bind fakes.
struct LoaderServices {
  struct OpenedJmdict {
    std::shared_ptr<tessoru_dict_jmdict::JmdictDict> dict;
    bool has_chinese = false;
  };
  template <class T>
  using Loaded = std::expected<std::shared_ptr<T>, std::string>;

  std::function<tessoru_assets::Paths(const std::filesystem::path&,
                                      const tessoru_assets::ProgressFn&)>
      ensure_assets;
  // The analyser's dictionary folder when it is in place before any download (none: it is
  // looked for only after the assets were ensured).
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> present_unidic;
  std::function<bool(const std::filesystem::path&)> init_analyser;
  std::function<std::expected<OpenedJmdict, std::string>(const std::string&)> open_jmdict;
  std::function<Loaded<tessoru_accent_jp::AccentDict>(const std::string&)> open_accent;
  std::function<Loaded<tessoru_dict_grammar::GrammarDict>(const std::string&)> open_grammar;
  // Both run through `soft`, so an abrupt failure inside arrives as an error text.
  std::function<Loaded<tessoru_score_jp::JpVoiceScorer>(const std::filesystem::path&)> load_scorer;
  std::function<Loaded<tessoru_tts_kokoro::KokoroTts>(const std::filesystem::path&)> load_tts;
  std::function<void(const SharedSlot<tessoru_tts_kokoro::KokoroTts>&, const std::filesystem::path&,
                     const std::vector<std::string>&)>
      warm_tts_cache;
  // Sends one back-end event (name, JSON payload text).
  std::function<void(std::string_view, std::string_view)> emit;
};

LoaderServices default_loader_services();

struct LoaderInputs {
  std::filesystem::path data_root;
  std::filesystem::path tts_cache;
  // Today's due texts for the warm-up, read only when a speech engine loaded.
  std::function<std::vector<std::string>()> due_texts;
  SharedSlot<tessoru_score_jp::JpVoiceScorer> voice_scorer;
  SharedSlot<tessoru_dict_jmdict::JmdictDict> jmdict;
  SharedFlag dict_attempted;
  SharedSlot<tessoru_tts_kokoro::KokoroTts> tts_load;  // filled by the engine's loading thread
  SharedSlot<tessoru_tts_kokoro::KokoroTts> tts_warm;  // the same slot, for the warm-up
  SharedSlot<tessoru_accent_jp::AccentDict> accent;
  SharedSlot<tessoru_dict_grammar::GrammarDict> grammar;
};

// The "assets-progress" payload of one report: {id, phase, received, total}.
std::string assets_progress_json(const tessoru_assets::Progress& p);

// The loader's body, on the calling thread.
void run_loader(const LoaderInputs& in, const LoaderServices& services);

// Starts the loader on a detached thread. The future is ready once the loader has ended. A thread
// that cannot be started stops the process.
std::shared_future<void> start_loader(LoaderInputs in, LoaderServices services);

}  // namespace tessoru
