/*
 * Runs the start-up loading as a fixed sequence, with the order carried by the body of
 * `run_loader`: analyser, assets, dictionaries, models, warm-up. Each result goes into a shared
 * slot taken from `LoaderInputs`, and each outside action goes through a function in
 * `LoaderServices` that may be unset. A step that finds nothing logs the fact and lets the next
 * one run, so a missing asset costs only its own feature. `start_loader` puts the sequence on a
 * detached thread and returns a future that marks its end.
 */
#include "app/boot/loader.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "app/state/log.h"
#include "base/json_writer.h"
#include "base/threads.h"

namespace tessoru {
namespace {

// Catches whatever the sink throws, because an exception from here would leave `run_loader` midway
// and skip the steps after it.
void emit_event(const LoaderServices& s, std::string_view name, std::string_view payload) {
  if (!s.emit) return;
  try {
    s.emit(name, payload);
  } catch (...) {
    // A failed emission is ignored.
  }
}

// A null slot handle is accepted and the value is then dropped, so callers can leave out slots
// they don't need.
template <class T>
void fill(const SharedSlot<T>& slot, std::shared_ptr<T> value) {
  if (slot) slot->set(std::move(value));
}

// Runs on its own thread, so it takes the slot handle and reports through the log instead of
// returning a result. An unset service is turned into the same kind of error as a missing asset,
// which leaves one failure branch below.
void load_scorer(const LoaderServices& s, const std::filesystem::path& root,
                 const SharedSlot<tessoru_score_jp::JpVoiceScorer>& slot) {
  auto loaded = s.load_scorer ? s.load_scorer(root)
                              : LoaderServices::Loaded<tessoru_score_jp::JpVoiceScorer>(
                                    std::unexpected(std::string("未找到语音模型资产")));
  if (loaded && *loaded) {
    fill(slot, std::move(*loaded));
    log_line("[tessoru] 语音模型已载入");
  } else {
    // A load can also succeed with a null pointer. `error()` may be read only when no value is
    // held, hence the test before it.
    log_line("[tessoru] 无语音模型({}),语音功能弃权", loaded ? std::string("空") : loaded.error());
  }
}

void load_tts(const LoaderServices& s, const std::filesystem::path& root,
              const SharedSlot<tessoru_tts_kokoro::KokoroTts>& slot) {
  auto loaded = s.load_tts ? s.load_tts(root)
                           : LoaderServices::Loaded<tessoru_tts_kokoro::KokoroTts>(
                                 std::unexpected(std::string("未找到 TTS 资产")));
  if (loaded && *loaded) {
    fill(slot, std::move(*loaded));
    log_line("[tessoru] TTS 已就绪(Kokoro)");
  } else {
    log_line("[tessoru] TTS 载入失败({}),朗读静默", loaded ? std::string("空") : loaded.error());
  }
}

// Logs success only. A failure is left to the caller, since the early attempt in `run_loader` can
// still be followed by a second one.
bool load_analyser(const LoaderServices& s, const std::filesystem::path& dir) {
  if (!s.init_analyser || !s.init_analyser(dir)) return false;
  log_line("[tessoru] 形态素分析就绪(UniDic:{})", dir.string());
  return true;
}

// Used only when the loader thread itself can't start; a model thread that can't start merely ends
// `run_loader`.
[[noreturn]] void spawn_failed(const std::string& why) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", why.c_str());
  std::abort();
}

}  // namespace

std::string assets_progress_json(const tessoru_assets::Progress& p) {
  tessoru_base::json::Writer w;
  w.begin_object();
  w.field("id", p.id);
  w.field("phase", std::string_view(tessoru_assets::phase_name(p.phase)));
  w.field("received", p.received);
  w.field("total", p.total);
  w.end_object();
  return w.take();
}

// Blocks until both model threads have been joined. Apart from an exception, the only early exits
// are the two failed thread starts, and both skip the warm-up.
void run_loader(const LoaderInputs& in, const LoaderServices& s) {
  // 0. An analyser whose dictionary is already here needs nothing from the network: loaded first,
  // a slow or silent asset server cannot hold it (and every analysis command) up.
  bool analyser_ready = false;
  if (s.present_unidic) {
    // A failed load here leaves `analyser_ready` false, so step 3 tries again with the folder
    // resolved after the assets step.
    if (const auto dir = s.present_unidic(in.data_root)) analyser_ready = load_analyser(s, *dir);
  }

  // 1-2. Assets, then "assets-ready" whatever they achieved.
  tessoru_assets::Paths paths;
  auto on_progress = [&s](tessoru_assets::Progress p) {
    emit_event(s, "assets-progress", assets_progress_json(p));
  };
  if (s.ensure_assets) {
    paths = s.ensure_assets(in.data_root, on_progress);
  } else {
    paths = tessoru_assets::resolve(in.data_root);
  }
  // Sent before the dictionaries and models are opened, so a listener can't take it to mean that
  // those are loaded.
  emit_event(s, "assets-ready", "null");

  // 3. The analyser.
  if (!analyser_ready && !load_analyser(s, paths.unidic)) {
    log_line("[tessoru] UniDic 载入失败({}),日语能力软退", paths.unidic.string());
  }

  // 4-5. JMdict; the attempted flag goes up after the slot was filled.
  const std::string jmdict_path = paths.jmdict.string();
  auto jm = s.open_jmdict ? s.open_jmdict(jmdict_path)
                          : std::expected<LoaderServices::OpenedJmdict, std::string>(
                                std::unexpected(std::string("not built")));
  if (jm && jm->dict) {
    const bool zh = jm->has_chinese;
    fill(in.jmdict, std::move(jm->dict));
    log_line("[tessoru] JMdict 词典已载入:{}({})", jmdict_path, zh ? "含中文释义" : "仅英文释义");
  } else {
    log_line("[tessoru] 无词典({}),lookup 退占位", jmdict_path);
  }
  // The release store pairs with an acquire load: a reader that sees true also sees the filled
  // slot. It's raised after a failed open too, so true with an empty slot means there is no
  // dictionary, while false means the attempt is still pending.
  if (in.dict_attempted) in.dict_attempted->store(true, std::memory_order_release);

  // 6. Accent.
  const std::string accent_path = paths.accent.string();
  auto accent = s.open_accent ? s.open_accent(accent_path)
                              : LoaderServices::Loaded<tessoru_accent_jp::AccentDict>(
                                    std::unexpected(std::string("not built")));
  if (accent && *accent) {
    fill(in.accent, std::move(*accent));
    log_line("[tessoru] 声调词典已载入:{}", accent_path);
  } else {
    log_line("[tessoru] 无声调词典({}),accent 退未知", accent_path);
  }

  // 7. Grammar.
  const std::string grammar_path = paths.grammar.string();
  auto grammar = s.open_grammar ? s.open_grammar(grammar_path)
                                : LoaderServices::Loaded<tessoru_dict_grammar::GrammarDict>(
                                      std::unexpected(std::string("not built")));
  if (grammar && *grammar) {
    fill(in.grammar, std::move(*grammar));
    log_line("[tessoru] 语法库已载入:{}", grammar_path);
  } else {
    log_line("[tessoru] 无语法库({}),操练改用收藏词的原句", grammar_path);
  }

  // 8-9. The two models at once; both are joined before the warm-up.
  auto scorer_thread = tessoru_base::spawn_thread(
      "load-scorer",
      [&s, root = in.data_root, slot = in.voice_scorer] { load_scorer(s, root, slot); });
  if (!scorer_thread) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", scorer_thread.error().c_str());
    return;
  }
  auto tts_thread = tessoru_base::spawn_thread(
      "load-tts", [&s, root = in.data_root, slot = in.tts_load] { load_tts(s, root, slot); });
  if (!tts_thread) {
    // The running scorer thread holds a reference to `s`, so it must end before this function
    // returns.
    scorer_thread->join();
    std::fprintf(stderr, "failed to spawn thread: %s\n", tts_thread.error().c_str());
    return;
  }
  scorer_thread->join();
  tts_thread->join();

  // 10. Warm-up (does nothing while the engine slot is empty, so the due words are not read then).
  if (s.warm_tts_cache) {
    // Meaningful only after the joins above: asked earlier, `filled()` could be false while the
    // engine was still loading, and the due words would be skipped.
    const bool engine = in.tts_warm && in.tts_warm->filled();
    s.warm_tts_cache(in.tts_warm, in.tts_cache,
                     engine && in.due_texts ? in.due_texts() : std::vector<std::string>());
  }
}

// The thread owns the inputs, services and promise through its captures, so the caller may drop
// its own copies and the future at once.
std::shared_future<void> start_loader(LoaderInputs in, LoaderServices services) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  auto thread = tessoru_base::spawn_thread(
      "loader", [in = std::move(in), services = std::move(services), done]() mutable {
        // Keeps an exception inside the thread function, so that `set_value` below is reached on
        // every path and waiters can't hang. A ready future therefore says that loading ended, not
        // that it succeeded.
        try {
          run_loader(in, services);
        } catch (...) {
          // Every step logs its own failure; an abrupt end still releases the waiters.
        }
        done->set_value();
      });
  if (!thread) spawn_failed(thread.error());
  thread->detach();
  return finished;
}

}  // namespace tessoru
