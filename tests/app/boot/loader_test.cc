/*
 * Runs the start-up loader with fake services and checks the order of its steps, the slots it
 * fills and the lines it logs. Each fake records its call or answers with a chosen result, while
 * `inputs` hands the loader the slots of a local AppState, so the test can look at them
 * afterwards. Waiting on the result of start_loader comes before every check of its outcome,
 * because the loading runs on other threads. The three loader tests cover a mostly successful run,
 * a run of failures, and an analyser dictionary that is already present.
 */
#include "app/boot/loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tessoru::LoaderServices;

// A non-null handle of a component type that the loader only moves between slots; never used.
template <class T>
std::shared_ptr<T> token() {
  // The aliasing constructor shares ownership of the `long` but points to it as a T. Releasing the
  // handle deletes the `long`, so no T destructor runs and T needs no constructor here.
  auto owner = std::make_shared<long>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// Steps may arrive from several threads, hence the lock in `add`. The tests read `steps` directly,
// but after the wait.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> steps;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(s));
  }
};

tessoru::LoaderInputs inputs(tessoru::AppState& state) {
  tessoru::LoaderInputs in;
  in.data_root = "/data";
  in.tts_cache = "/data/tts-cache";
  // The same word twice: the expected step "warm /data/tts-cache 2" shows that the loader passes
  // the list on without removing duplicates.
  in.due_texts = [] { return std::vector<std::string>{"たべる", "たべる"}; };
  in.voice_scorer = state.voice_scorer;
  in.jmdict = state.jmdict;
  in.dict_attempted = state.dict_attempted;
  // Loading and warm-up get the same slot, so the warm-up sees the engine that the loading step
  // stored.
  in.tts_load = state.tts;
  in.tts_warm = state.tts;
  in.accent = state.accent;
  in.grammar = state.grammar;
  return in;
}

TEST(AssetsProgressPayload, MembersInOrderWithPhaseNames) {
  // The last number is the phase, 4 for "error" and 1 for "verify"; in the JSON it moves up to
  // second place.
  EXPECT_EQ(tessoru::assets_progress_json({"manifest", 0, 0, 4}),
            R"({"id":"manifest","phase":"error","received":0,"total":0})");
  EXPECT_EQ(tessoru::assets_progress_json({"dict", 5, 9, 1}),
            R"({"id":"dict","phase":"verify","received":5,"total":9})");
}

TEST(Loader, RunsItsStepsInOrderAndFillsTheSlots) {
  tessoru::AppState state;
  Recorder rec;
  LoaderServices s;
  s.ensure_assets = [&](const fs::path& root, const tessoru_assets::ProgressFn& cb) {
    rec.add("ensure " + root.string());
    // Reported from inside the ensure step, so its event must appear before assets-ready.
    cb({"manifest", 0, 0, 4});
    tessoru_assets::Paths p;
    p.unidic = "/u";
    p.jmdict = "/d/jmdict.db";
    p.accent = "/d/accent.db";
    p.grammar = "/d/grammar.db";
    return p;
  };
  s.emit = [&](std::string_view name, std::string_view payload) {
    rec.add("emit " + std::string(name) + " " + std::string(payload));
  };
  s.init_analyser = [&](const fs::path& dir) {
    rec.add("analyser " + dir.string());
    return true;
  };
  s.open_jmdict =
      [&](const std::string& path) -> std::expected<LoaderServices::OpenedJmdict, std::string> {
    // Together with the check in open_accent this pins the moment the flag goes up: after the
    // JMdict open has returned and before the accent dictionary is opened.
    rec.add("jmdict " + path);
    // The flag is still down while the dictionary opens.
    EXPECT_FALSE(state.dict_attempted->load());
    // The `true` goes with the 含中文释义 ending of the expected log line.
    return LoaderServices::OpenedJmdict{token<tessoru_dict_jmdict::JmdictDict>(), true};
  };
  s.open_accent =
      [&](const std::string& path) -> LoaderServices::Loaded<tessoru_accent_jp::AccentDict> {
    rec.add("accent " + path);
    EXPECT_TRUE(state.dict_attempted->load());
    return token<tessoru_accent_jp::AccentDict>();
  };
  s.open_grammar =
      [&](const std::string& path) -> LoaderServices::Loaded<tessoru_dict_grammar::GrammarDict> {
    // One failure in an otherwise good run: the grammar slot must stay empty, its own log line
    // must appear, and the warm-up must still come.
    rec.add("grammar " + path);
    return std::unexpected(std::string("no"));
  };
  // The two models load at the same time: each waits until the other has started.
  std::atomic<int> started{0};
  // If the models loaded one after the other, the first would wait alone until the deadline and
  // answer false, which fails the test rather than hanging it.
  auto rendezvous = [&] {
    started.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + 60s;  // only ends a hang
    while (started.load() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    return started.load() == 2;
  };
  // The two model loads leave no entry in `rec`, because their order is not fixed and would make
  // the list of steps vary.
  s.load_scorer = [&](const fs::path&) -> LoaderServices::Loaded<tessoru_score_jp::JpVoiceScorer> {
    EXPECT_TRUE(rendezvous());
    return token<tessoru_score_jp::JpVoiceScorer>();
  };
  s.load_tts = [&](const fs::path&) -> LoaderServices::Loaded<tessoru_tts_kokoro::KokoroTts> {
    EXPECT_TRUE(rendezvous());
    return token<tessoru_tts_kokoro::KokoroTts>();
  };
  s.warm_tts_cache = [&](const tessoru::SharedSlot<tessoru_tts_kokoro::KokoroTts>& slot,
                         const fs::path& folder, const std::vector<std::string>& texts) {
    // Both models are in place before the warm-up.
    EXPECT_TRUE(slot->filled());
    EXPECT_TRUE(state.voice_scorer->filled());
    rec.add("warm " + folder.string() + " " + std::to_string(texts.size()));
  };

  // The capture starts before the loader and ends after the wait, so the log lines of its threads
  // are all in `err`.
  testing::internal::CaptureStderr();
  tessoru::start_loader(inputs(state), s).wait();
  const std::string err = testing::internal::GetCapturedStderr();

  const std::vector<std::string> expected = {
      "ensure /data",
      R"(emit assets-progress {"id":"manifest","phase":"error","received":0,"total":0})",
      "emit assets-ready null",
      "analyser /u",
      "jmdict /d/jmdict.db",
      "accent /d/accent.db",
      "grammar /d/grammar.db",
      "warm /data/tts-cache 2",
  };
  EXPECT_EQ(rec.steps, expected);
  EXPECT_TRUE(state.jmdict->filled());
  EXPECT_TRUE(state.accent->filled());
  EXPECT_FALSE(state.grammar->filled());
  EXPECT_TRUE(state.tts->filled());
  for (const char* line : {"[tessoru] 形态素分析就绪(UniDic:/u)",
                           "[tessoru] JMdict 词典已载入:/d/jmdict.db(含中文释义)",
                           "[tessoru] 声调词典已载入:/d/accent.db",
                           "[tessoru] 无语法库(/d/grammar.db),操练改用收藏词的原句",
                           "[tessoru] 语音模型已载入", "[tessoru] TTS 已就绪(Kokoro)"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
}

// The failures take different forms: a false, an error value and an exception. open_accent and
// open_grammar are not set in this test, yet their "not available" lines are expected too.
TEST(Loader, EveryFailureIsLoggedAndLoadingGoesOn) {
  tessoru::AppState state;
  LoaderServices s;
  s.ensure_assets = [](const fs::path&, const tessoru_assets::ProgressFn&) {
    tessoru_assets::Paths p;
    p.unidic = "/u";
    p.jmdict = "/d/jmdict.db";
    p.accent = "/d/accent.db";
    p.grammar = "/d/grammar.db";
    return p;
  };
  s.init_analyser = [](const fs::path&) { return false; };
  s.open_jmdict =
      [](const std::string&) -> std::expected<LoaderServices::OpenedJmdict, std::string> {
    return std::unexpected(std::string("no"));
  };
  s.load_scorer = [](const fs::path&) -> LoaderServices::Loaded<tessoru_score_jp::JpVoiceScorer> {
    return std::unexpected(std::string("未找到语音模型资产"));
  };
  s.load_tts = [](const fs::path&) -> LoaderServices::Loaded<tessoru_tts_kokoro::KokoroTts> {
    // Thrown instead of returned, so it leaves the service as an exception on the loading thread,
    // and the warm-up must still be reached.
    throw std::runtime_error("escaped");
  };
  bool warmed = false;
  s.warm_tts_cache = [&](const tessoru::SharedSlot<tessoru_tts_kokoro::KokoroTts>& slot,
                         const fs::path&, const std::vector<std::string>& texts) {
    // Both halves count: the slot is still empty, and the list is empty although due_texts would
    // have given one word.
    warmed = !slot->filled() && texts.empty();
  };
  auto in = inputs(state);
  bool read = false;
  // Replaces the reader from `inputs` with one that leaves a trace, since an empty list alone
  // would not show whether the reader had been called.
  in.due_texts = [&read] {
    read = true;
    return std::vector<std::string>{"たべる"};
  };

  testing::internal::CaptureStderr();
  tessoru::start_loader(std::move(in), s).wait();
  const std::string err = testing::internal::GetCapturedStderr();

  // The flag means that opening was tried, not that it worked: it is up while the JMdict slot
  // stays empty.
  EXPECT_TRUE(state.dict_attempted->load());
  EXPECT_FALSE(state.jmdict->filled());
  EXPECT_TRUE(warmed) << "a loading thread that ended abnormally still lets the warm-up run";
  EXPECT_FALSE(read) << "without a speech engine the due words are not read";
  for (const char* line : {"[tessoru] UniDic 载入失败(/u),日语能力软退",
                           "[tessoru] 无词典(/d/jmdict.db),lookup 退占位",
                           "[tessoru] 无声调词典(/d/accent.db),accent 退未知",
                           "[tessoru] 无语法库(/d/grammar.db),操练改用收藏词的原句",
                           "[tessoru] 无语音模型(未找到语音模型资产),语音功能弃权"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
}

// An analyser dictionary already in place loads before the assets are ensured, so a silent asset
// server cannot hold it up; one that fails there is tried again with the ensured paths.
TEST(Loader, APresentAnalyserLoadsBeforeTheAssetsAreEnsured) {
  // In the first round the dictionary already present works and the analyser is started once. In
  // the second it fails, and the ensured path /u gets its turn. State and recorder are new in each
  // round.
  for (const bool first_works : {true, false}) {
    tessoru::AppState state;
    Recorder rec;
    LoaderServices s;
    s.present_unidic = [&](const fs::path& root) -> std::optional<fs::path> {
      rec.add("present " + root.string());
      return fs::path("/sys-unidic");
    };
    s.init_analyser = [&](const fs::path& dir) {
      rec.add("analyser " + dir.string());
      // In the second round /sys-unidic alone fails, so the retry with /u succeeds.
      return first_works || dir != "/sys-unidic";
    };
    s.ensure_assets = [&](const fs::path&, const tessoru_assets::ProgressFn&) {
      rec.add("ensure");
      tessoru_assets::Paths p;
      p.unidic = "/u";
      return p;
    };
    testing::internal::CaptureStderr();
    tessoru::start_loader(inputs(state), s).wait();
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> expected = {"present /data", "analyser /sys-unidic", "ensure"};
    if (!first_works) expected.push_back("analyser /u");
    EXPECT_EQ(rec.steps, expected);
    const char* ready = first_works ? "[tessoru] 形态素分析就绪(UniDic:/sys-unidic)"
                                    : "[tessoru] 形态素分析就绪(UniDic:/u)";
    EXPECT_NE(err.find(ready), std::string::npos) << err;
    // Holds in both rounds: a first attempt that is made good by the second must not be logged as
    // a failure.
    EXPECT_EQ(err.find("UniDic 载入失败"), std::string::npos) << err;
  }
}

}  // namespace
