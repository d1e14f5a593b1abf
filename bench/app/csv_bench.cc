// A 50,000-word list exported as CSV and imported back: once into the same store (every word
// updated) and once into an empty one (every word added).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/state/app_state.h"
#include "app/vocab/vocab_io_commands.h"
#include "store/backup.h"
#include "store/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
using tessoru_store::SqliteStore;

constexpr int kWords = 50000;

std::shared_ptr<SqliteStore> open_at(const fs::path& file) {
  auto store = SqliteStore::open(file);
  if (!store) throw std::runtime_error("open");
  return std::shared_ptr<SqliteStore>(std::move(*store));
}

// The same store with commits that do not wait for the disk (`synchronous = NORMAL` under WAL),
// to tell the cost of the per-commit flush from the import's own work.
std::shared_ptr<SqliteStore> open_unflushed(const fs::path& file) {
  auto db = SqliteStore::open_connection(file);
  if (!db || !db->exec("PRAGMA synchronous = NORMAL") || !SqliteStore::init(*db))
    throw std::runtime_error("open");
  return std::make_shared<SqliteStore>(std::move(*db));
}

struct Fixture {
  fs::path dir;
  tessoru::AppState full;
  std::string csv;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tessoru-csv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    full.store = open_at(dir / "full.db");
    tessoru_store::LearningBackup words;
    for (int i = 1; i <= kWords; ++i) {
      tessoru_store::BackupVocab v;
      v.id = i;
      v.lemma = "単語" + std::to_string(i);
      v.reading = "たんご" + std::to_string(i);
      v.lang = "ja";
      v.gloss = i % 100 == 0 ? "词义, \"引号\"\n第二行" : "词义 " + std::to_string(i);
      v.due_day = 19000 + i % 400;
      words.vocab.push_back(std::move(v));
    }
    if (!full.store->restore_learning_backup(words)) throw std::runtime_error("fill");
    csv = tessoru::export_vocab_str(*full.store, "csv", tessoru_core::lang::Lang::ja);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ExportCsv(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto text = tessoru::export_vocab_str(*f.full.store, "csv", tessoru_core::lang::Lang::ja);
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(f.csv.size());
}

void BM_ImportCsvUpdatingEveryWord(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto result = tessoru::import_vocab(f.full, f.csv, "csv", "ja");
    if (result.updated != kWords) state.SkipWithError("not every word updated");
  }
}

void BM_ImportCsvIntoEmptyStore(benchmark::State& state) {
  auto& f = fixture();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tessoru::AppState empty;
    empty.store = open_at(f.dir / ("empty-" + std::to_string(run++) + ".db"));
    state.ResumeTiming();
    auto result = tessoru::import_vocab(empty, f.csv, "csv", "ja");
    if (result.added != kWords) state.SkipWithError("not every word added");
  }
}

void BM_ImportCsvIntoEmptyStoreUnflushed(benchmark::State& state) {
  auto& f = fixture();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tessoru::AppState empty;
    empty.store = open_unflushed(f.dir / ("unflushed-" + std::to_string(run++) + ".db"));
    state.ResumeTiming();
    auto result = tessoru::import_vocab(empty, f.csv, "csv", "ja");
    if (result.added != kWords) state.SkipWithError("not every word added");
  }
}

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportCsvUpdatingEveryWord)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCsvIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCsvIntoEmptyStoreUnflushed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
