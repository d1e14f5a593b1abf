// clips_with over 10,000 saved sentences (the benchmark sentences), as the word card asks it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/media/clip_commands.h"
#include "app/state/app_state.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSentences = "/work/shared/data/ja-sentences.txt";
constexpr int kClips = 10'000;

// If the store cannot be opened, the constructor returns early and leaves state.store null, which
// BM_ClipsWith tests before it asks for clips.
struct Fixture {
  fs::path dir;
  tessoru::AppState state;

  Fixture() {
    dir = fs::temp_directory_path() / ("tessoru-clips-bench-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by a killed run could carry this name, and its old
    // clips would add to the new ones.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto store = tessoru_store::SqliteStore::open(dir / "t.db");
    if (!store) return;
    state.store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    std::ifstream in(kSentences);
    int n = 0;
    for (std::string line; n < kClips && std::getline(in, line);) {
      // Empty lines do not count towards kClips. A file with fewer sentences ends the loop early,
      // and a file that cannot be read adds none.
      if (line.empty()) continue;
      tessoru::add_clip(state, line, "ja", "查");
      ++n;
    }
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  // Built on the first call and shared by both benchmarks, so the sentences are saved once and
  // outside the timed loops.
  static Fixture f;
  return f;
}

void BM_ClipsWith(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.state.store) {
    state.SkipWithError("no store");
    return;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    auto clips = tessoru::clips_with(f.state, "食べる", "ja", 6);
    found = clips.size();
    benchmark::DoNotOptimize(clips);
  }
  state.counters["found"] = static_cast<double>(found);
  // Asks for up to 20,000 clips, twice what the fixture adds, so the counter shows how many were
  // really saved.
  state.counters["saved"] =
      static_cast<double>(tessoru::recent_clips(f.state, "ja", kClips * 2).size());
}
BENCHMARK(BM_ClipsWith)->Unit(benchmark::kMillisecond);

// A word no sentence holds: every row is read.
void BM_ClipsWithNothingFound(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tessoru::clips_with(f.state, "鸚鵡", "ja", 6));
}
BENCHMARK(BM_ClipsWithNothingFound)->Unit(benchmark::kMillisecond);

}  // namespace
