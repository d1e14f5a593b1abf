// The whole application, headless, over a data root of 50,000 saved words and the Debian-built
// dictionaries: the resident size of its process before and after the first word list, and the
// time of that first list and of a repeated one, through the loopback test bridge.
//
// "Before" is the application idle once its loader has filled the analyser and the dictionaries;
// the counters are VmRSS of /proc/PID/status in MiB, and VmHWM for the peak. Also an import of
// 50,000 words through the same bridge, beside the same rows written in one raw transaction.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "big_home.h"
#include "core/clock.h"
#include "fixtures/build_dirs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A field of /proc/PID/status in MiB: VmRSS (resident now) or VmHWM (the most it ever was).
double status_mib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  return 0;
}

double rss_mib(pid_t pid) {
  return status_mib(pid, "VmRSS:");
}

// The application started headless with its test bridge; stopped with the object.
class HeadlessApp {
 public:
  explicit HeadlessApp(const fs::path& home) : home_(home) {
    const std::string bin = tessoru_test::binary_dir().string() + "/bin/tessoru";
    const fs::path bridge = home / "bridge";
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "PATH=/usr/bin:/bin",
                                    "TESSORU_HEADLESS=1",
                                    "TESSORU_TEST_BRIDGE=127.0.0.1:0",
                                    "TESSORU_TEST_BRIDGE_FILE=" + bridge.string(),
                                    "TESSORU_ASSETS_BASE=http://127.0.0.1:9",
                                    "TESSORU_UPDATE_URL=http://127.0.0.1:9",
                                    "TESSORU_SUPABASE_URL=http://127.0.0.1:9"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 12000 && token_.empty(); ++i) {
      std::ifstream in(bridge);
      in >> port_ >> token_;
      if (token_.empty()) std::this_thread::sleep_for(10ms);
    }
  }
  ~HeadlessApp() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(home_);
  }

  bool ok() const { return !token_.empty(); }
  pid_t pid() const { return pid_; }

  // The answer of one command, as JSON; null when the call failed.
  nlohmann::json call(const std::string& name, const nlohmann::json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(300, 0);
    const httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port_)},
                                      {"X-Tessoru-Token", token_}};
    auto res = client.Post("/ipc/" + name, headers, args.dump(), "application/json");
    if (!res || res->status != 200) return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  // Waits until the analyser, JMdict and the accent dictionary answer.
  bool wait_loaded() {
    for (int i = 0; i < 3000; ++i) {
      const auto ja = call("ja_status", nlohmann::json::object());
      const auto cat = call("lookup", {{"lemma", "猫"}, {"lang", "ja"}});
      const auto hashi = call("accent_pattern", {{"text", "箸"}});
      if (ja.is_object() && ja["state"] == "ready" && cat.is_object() && cat["status"] == "ready" &&
          hashi.is_array() && !hashi.empty() && !hashi[0]["high"].is_null())
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  fs::path home_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

void BM_ResidentSizeAroundTheFirstWordList(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  double before = 0, after = 0, peak_before = 0, peak_after = 0, first_ms = 0, again_ms = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    HeadlessApp app(bench_home::make_home(count));
    if (!app.ok()) return state.SkipWithError("the application did not open its bridge");
    if (!app.wait_loaded()) return state.SkipWithError("the application did not load");
    std::this_thread::sleep_for(500ms);  // the loader's last steps
    before = rss_mib(app.pid());
    peak_before = status_mib(app.pid(), "VmHWM:");
    auto t0 = std::chrono::steady_clock::now();
    const auto list = app.call("list_vocab", {{"lang", "ja"}});
    first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    after = rss_mib(app.pid());
    peak_after = status_mib(app.pid(), "VmHWM:");
    rows = list.is_array() ? list.size() : 0;
    t0 = std::chrono::steady_clock::now();
    (void)app.call("list_vocab", {{"lang", "ja"}});
    again_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(first_ms / 1000.0);
  }
  state.counters["rss_before_mib"] = before;
  state.counters["rss_after_mib"] = after;
  state.counters["rss_ratio"] = before > 0 ? after / before : 0;
  // The peak over the list against the resident size before it (the peak before the list is that
  // of the start-up).
  state.counters["peak_before_mib"] = peak_before;
  state.counters["peak_after_mib"] = peak_after;
  state.counters["peak_ratio"] = before > 0 ? peak_after / before : 0;
  state.counters["first_ms"] = first_ms;
  state.counters["again_ms"] = again_ms;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ResidentSizeAroundTheFirstWordList)
    ->Arg(50'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// `today` with a daily limit of 20 through the bridge: over 50,000 saved words all due (Arg 1),
// and its anchor, the same command over an empty store (Arg 0, run first in the same binary). The
// counters are the median per call and, on the second, its ratio to the anchor's.
double g_today_empty_ms = 0;
void BM_TodayThroughApp(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  const fs::path home = bench_home::make_home(full ? 50'000 : 0);
  if (full) {
    sqlite3* db = nullptr;
    const auto file = home / ".tessoru" / "tessoru.db";
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return state.SkipWithError("store");
    const std::int64_t today = tessoru_core::clock::local_day(tessoru_core::clock::unix_now());
    bench_home::exec(db, ("UPDATE vocab SET learning = 1, relearn_at_minute = 0, due_day = " +
                          std::to_string(today - 1))
                             .c_str());
    sqlite3_close(db);
  }
  HeadlessApp app(home);
  if (!app.ok()) return state.SkipWithError("the application did not open its bridge");
  if (!app.wait_loaded()) return state.SkipWithError("the application did not load");
  if (app.call("set_pref", {{"key", "daily_review_limit"}, {"value", "20"}}) != true)
    return state.SkipWithError("set_pref");
  std::vector<double> ms;
  std::size_t due = 0, rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto answer = app.call("today", {{"lang", "ja"}});
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!answer.is_object()) return state.SkipWithError("today failed");
    ms.push_back(took);
    state.SetIterationTime(took / 1000.0);
    due = answer.value("dueTotal", std::size_t{0});
    rows = answer.contains("due") && answer["due"].is_array() ? answer["due"].size() : 0;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["due_total"] = static_cast<double>(due);
  state.counters["rows"] = static_cast<double>(rows);
  if (!full) g_today_empty_ms = median;
  if (full && g_today_empty_ms > 0) state.counters["ratio_to_empty"] = median / g_today_empty_ms;
}
BENCHMARK(BM_TodayThroughApp)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The words of an import: real written words with a reading, those of the Debian-built accent
// dictionary.
const std::vector<std::pair<std::string, std::string>>& import_words() {
  static const auto words = [] {
    std::vector<std::pair<std::string, std::string>> out;
    sqlite3* db = nullptr;
    const auto accent = bench_home::debian_dicts() / "accent.db";
    if (sqlite3_open_v2(accent.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("accent.db");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT surface, MIN(reading) FROM accent WHERE length(surface) BETWEEN 1 "
                       "AND 6 GROUP BY surface ORDER BY surface LIMIT 50000",
                       -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) {
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return out;
  }();
  return words;
}

// import_vocab of 50,000 words (tab-separated) through the headless application's test bridge
// into an empty data root: Arg 1 with their readings, Arg 0 with the readings left for the
// analyser to fill. Only the call is timed.
void BM_ImportThroughApp(benchmark::State& state) {
  const bool with_readings = state.range(0) != 0;
  std::string text;
  for (const auto& [lemma, reading] : import_words()) {
    text += lemma + "\t" + (with_readings ? reading : std::string()) + "\t词义\n";
  }
  const nlohmann::json args = {{"text", text}, {"format", "tsv"}, {"lang", "ja"}};
  std::size_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessApp app(bench_home::make_home(0));
    if (!app.ok()) return state.SkipWithError("the application did not open its bridge");
    if (!app.wait_loaded()) return state.SkipWithError("the application did not load");
    state.ResumeTiming();
    const auto result = app.call("import_vocab", args);
    state.PauseTiming();
    added = result.is_object() ? result.value("added", std::size_t{0}) : 0;
    state.ResumeTiming();
  }
  state.counters["added"] = static_cast<double>(added);
}
BENCHMARK(BM_ImportThroughApp)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The anchor: the same words inserted into an empty store through the C API in one transaction,
// with the store's own connection settings.
void BM_ImportRawTransaction(benchmark::State& state) {
  const auto& words = import_words();
  const std::int64_t today = tessoru_core::clock::local_day(tessoru_core::clock::unix_now());
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir =
        fs::temp_directory_path() / ("tessoru-import-anchor-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / ("raw-" + std::to_string(run++) + ".db");
    if (!tessoru_store::SqliteStore::open(file)) return state.SkipWithError("store");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    for (const char* pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA cache_size = -65536", "PRAGMA synchronous = NORMAL"})
      sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO vocab(lemma, reading, lang, gloss, due_day) VALUES(?1, ?2, "
                       "'ja', '词义', ?3)",
                       -1, &insert, nullptr);
    for (const auto& [lemma, reading] : words) {
      sqlite3_bind_text(insert, 1, lemma.data(), static_cast<int>(lemma.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, reading.data(), static_cast<int>(reading.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, today);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportRawTransaction)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
