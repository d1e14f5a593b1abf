// A 50,000-word list exported as CSV and imported back: once into the same store (every word
// updated) and once into an empty one (every word added), beside its anchor: the same rows
// inserted into an empty store through the C API in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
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
  static int run = 0;  // a new file for every repetition as well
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
  static int run = 0;  // a new file for every repetition as well
  for (auto _ : state) {
    state.PauseTiming();
    tessoru::AppState empty;
    empty.store = open_unflushed(f.dir / ("unflushed-" + std::to_string(run++) + ".db"));
    state.ResumeTiming();
    auto result = tessoru::import_vocab(empty, f.csv, "csv", "ja");
    if (result.added != kWords) state.SkipWithError("not every word added");
  }
}

// The anchor: the rows of the CSV, as the import reads them, written to an empty store through
// the C API with the store's own connection settings, in one transaction.
void BM_ImportRawAnchor(benchmark::State& state) {
  auto& f = fixture();
  const auto rows = tessoru::parse_import_rows(f.csv, "csv", 19000);
  static int run = 0;  // a new file for every repetition as well
  for (auto _ : state) {
    state.PauseTiming();
    const auto file = f.dir / ("raw-" + std::to_string(run++) + ".db");
    open_at(file).reset();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, tessoru_store::Db::kOpenFlags, nullptr) != SQLITE_OK)
      throw std::runtime_error("open");
    for (const char* pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA cache_size = -65536", "PRAGMA synchronous = NORMAL"})
      sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO vocab(lemma, reading, lang, gloss, due_day) "
                       "VALUES(?1, ?2, 'ja', ?3, ?4)",
                       -1, &insert, nullptr);
    for (const auto& row : rows) {
      sqlite3_bind_text(insert, 1, row.lemma.data(), static_cast<int>(row.lemma.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.reading.data(), static_cast<int>(row.reading.size()),
                        SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.gloss.data(), static_cast<int>(row.gloss.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, 19000);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError("commit");
    state.PauseTiming();
    sqlite3_close_v2(db);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportCsvUpdatingEveryWord)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCsvIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCsvIntoEmptyStoreUnflushed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportRawAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
