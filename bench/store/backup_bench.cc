// The learning backup of a large collection: 50,000 saved words (with 5,000 clips, a year of
// statistics and 2,000 practice counters) collected and written as text, then read and restored
// into a store holding other data.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/backup.h"
#include "store/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
using tessoru_store::LearningBackup;
using tessoru_store::SqliteStore;

constexpr int kWords = 50000;

// Every value comes from a loop index, so each run measures the same data. Clips get ids 1 to 5000
// first, because the words below refer to them.
LearningBackup large_backup() {
  LearningBackup b;
  for (int i = 1; i <= 5000; ++i) {
    b.clips.push_back({i,
                       "これは例文の番号" + std::to_string(i) + "です。",
                       "ja",
                       "video.mp4",
                       19000 + i % 300,
                       {},
                       {},
                       {}});
  }
  for (int i = 1; i <= kWords; ++i) {
    tessoru_store::BackupVocab v;
    v.id = i;
    v.lemma = "単語" + std::to_string(i);
    v.reading = "たんご" + std::to_string(i);
    v.lang = i % 10 == 0 ? "en" : "ja";
    v.gloss = "词义 " + std::to_string(i) + " · meaning";
    // The remainder keeps the id within the clips made above: word 1 takes clip 2, word 4991 takes
    // 4992, and word 5001 is back at clip 2.
    if (i % 10 == 1) v.source_id = 1 + i % 5000;
    v.ease = 1.3f + static_cast<float>(i % 17) / 10.0f;
    v.interval_days = static_cast<std::uint32_t>(i % 90);
    v.reps = static_cast<std::uint32_t>(i % 7);
    v.lapses = static_cast<std::uint32_t>(i % 3);
    v.due_day = 19000 + i % 400;
    v.relearn_at_minute = i % 5 == 0 ? 27000000 + i : 0;
    v.tags = i % 4 == 0 ? "N5,动词" : "";
    v.learning = i % 13 != 0;
    b.vocab.push_back(std::move(v));
  }
  for (int d = 0; d < 365; ++d) {
    for (const char* metric : {"recall_ok", "recall_try", "speak"})
      b.stats.push_back({19000 + d, metric, d % 40});
  }
  for (int i = 0; i < 2000; ++i)
    b.practice.push_back({"key" + std::to_string(i), i, i / 2, 1700000000 + i});
  b.prefs.push_back({"jlpt_level", "N4"});
  return b;
}

// Both benchmarks share this set-up: export reads source, import parses text and writes into
// target.
struct Stores {
  fs::path dir;
  std::unique_ptr<SqliteStore> source;
  std::unique_ptr<SqliteStore> target;
  std::string text;

  Stores() {
    // mkdtemp replaces the X's in this buffer, so dir can be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "tessoru-backup-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    source = std::move(*SqliteStore::open(dir / "source.db"));
    target = std::move(*SqliteStore::open(dir / "target.db"));
    if (!source->restore_learning_backup(large_backup())) throw std::runtime_error("fill");
    // The text comes from the filled store rather than straight from large_backup, so the import
    // reads what an export really writes.
    text = tessoru_store::write_backup(*source->learning_backup());
  }
  ~Stores() { fs::remove_all(dir); }
};

// Built on the first call, which both benchmarks make before their loops, so filling is never
// timed and either can run alone.
Stores& stores() {
  static Stores s;
  return s;
}

void BM_ExportBackup(benchmark::State& state) {
  auto& s = stores();
  for (auto _ : state) {
    auto backup = s.source->learning_backup();
    if (!backup) state.SkipWithError("collect failed");
    std::string text = tessoru_store::write_backup(*backup);
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(s.text.size());
}

// The target is not emptied between iterations: the first restore meets a freshly opened store,
// the later ones replace the rows of the one before.
void BM_ImportBackup(benchmark::State& state) {
  auto& s = stores();
  for (auto _ : state) {
    auto backup = tessoru_store::read_backup(s.text);
    if (!backup) state.SkipWithError("read failed");
    if (!s.target->restore_learning_backup(*backup)) state.SkipWithError("restore failed");
  }
}

// The fixed count stops the library from choosing its own number of these long iterations.
BENCHMARK(BM_ExportBackup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportBackup)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
