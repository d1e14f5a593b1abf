// The loader's bindings to the real components.

#include "accent/accent_dict.h"
#include "app/boot/loader.h"
#include "app/boot/model_loaders.h"
#include "app/router/events.h"
#include "app/speech/tts_cache.h"
#include "app/state/soft.h"
#include "assets/paths.h"
#include "dict-grammar/grammar_dict.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"

namespace tessoru {

// Sets every member of `LoaderServices`, so the fallbacks in `run_loader` for unset services apply
// only to callers that fill the struct themselves. The stored lambdas capture nothing, so the
// result can be copied or moved to the loader thread freely.
LoaderServices default_loader_services() {
  LoaderServices s;
  s.ensure_assets = [](const std::filesystem::path& root, const tessoru_assets::ProgressFn& cb) {
    return tessoru_assets::ensure_and_resolve(root, cb);
  };
  // Resolves the paths without downloading. `nullopt` makes `run_loader` wait for the assets step
  // before it tries the analyser.
  s.present_unidic = [](const std::filesystem::path& root) -> std::optional<std::filesystem::path> {
    const auto paths = tessoru_assets::resolve(root);
    if (!tessoru_assets::present("unidic", paths, tessoru_assets::assets_root(root))) {
      return std::nullopt;
    }
    return paths.unidic;
  };
  // Only whether a pointer came back is passed on; the loader has no slot for the analyser.
  s.init_analyser = [](const std::filesystem::path& dir) {
    return tessoru_lang_ja::init_shared(dir) != nullptr;
  };
  s.open_jmdict =
      [](const std::string& path) -> std::expected<LoaderServices::OpenedJmdict, std::string> {
    auto dict = tessoru_dict_jmdict::JmdictDict::open(path);
    if (!dict) return std::unexpected(std::string("cannot open"));
    // Read before the dictionary is moved into its shared pointer, since a moved-from object
    // shouldn't be asked.
    const bool zh = dict->has_chinese();
    return LoaderServices::OpenedJmdict{
        std::make_shared<tessoru_dict_jmdict::JmdictDict>(std::move(*dict)), zh};
  };
  s.open_grammar =
      [](const std::string& path) -> LoaderServices::Loaded<tessoru_dict_grammar::GrammarDict> {
    auto dict = tessoru_dict_grammar::GrammarDict::open(path);
    // The reason for the failure is cut to a fixed text; `run_loader` logs the path for a
    // dictionary, not this text.
    if (!dict) return std::unexpected(std::string("cannot open"));
    return std::make_shared<tessoru_dict_grammar::GrammarDict>(std::move(*dict));
  };
  s.open_accent =
      [](const std::string& path) -> LoaderServices::Loaded<tessoru_accent_jp::AccentDict> {
    auto dict = tessoru_accent_jp::AccentDict::open(path);
    if (!dict) return std::unexpected(std::string("cannot open"));
    return std::make_shared<tessoru_accent_jp::AccentDict>(std::move(*dict));
  };
  // `load_scorer` in the loader has no try block of its own, so `soft` is what turns an exception
  // into the error text it logs. The same holds for `load_tts` below.
  s.load_scorer = [](const std::filesystem::path& root) {
    return soft([&] { return load_voice_scorer(root); });
  };
  s.load_tts = [](const std::filesystem::path& root) {
    return soft([&] { return load_kokoro_tts(root); });
  };
  s.warm_tts_cache = [](const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine,
                        const std::filesystem::path& folder,
                        const std::vector<std::string>& texts) {
    warm_tts_cache(engine, folder, texts);
  };
  // Calls straight through; `emit_event` in the loader absorbs anything thrown.
  s.emit = [](std::string_view name, std::string_view payload) { emit_json(name, payload); };
  return s;
}

}  // namespace tessoru
