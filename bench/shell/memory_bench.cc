// The whole application, headless, over a data root of 50,000 saved words and the Debian-built
// dictionaries: the resident size of its process before and after the first word list, and the
// time of that first list and of a repeated one, through the loopback test bridge.
//
// "Before" is the application idle once its loader has filled the analyser and the dictionaries;
// the counters are VmRSS of /proc/PID/status in MiB.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "big_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The application started headless with its test bridge; stopped with the object.
class HeadlessApp {
 public:
  explicit HeadlessApp(const fs::path& home) : home_(home) {
    const std::string bin = std::string(TESSORU_BINARY_DIR) + "/bin/tessoru";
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
  double before = 0, after = 0, first_ms = 0, again_ms = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    HeadlessApp app(bench_home::make_home(count));
    if (!app.ok()) return state.SkipWithError("the application did not open its bridge");
    if (!app.wait_loaded()) return state.SkipWithError("the application did not load");
    std::this_thread::sleep_for(500ms);  // the loader's last steps
    before = rss_mib(app.pid());
    auto t0 = std::chrono::steady_clock::now();
    const auto list = app.call("list_vocab", {{"lang", "ja"}});
    first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    after = rss_mib(app.pid());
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
  state.counters["first_ms"] = first_ms;
  state.counters["again_ms"] = again_ms;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ResidentSizeAroundTheFirstWordList)
    ->Arg(50'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
