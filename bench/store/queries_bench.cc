// The store's hot reads and the word save over 50,000 saved words, each beside the same SQL
// prepared once and stepped through the raw SQLite C API in the same run.
//
// Pairs are named <op>/store and <op>/raw; the ratio of their times is the store's overhead.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/sqlite_store.h"

namespace {

using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_core::vocab::VocabItem;
using tessoru_store::SqliteStore;

// The day and minute are constants, not the clock, so the same words are due in every run. kNow
// counts minutes on the same scale as the days: 20,000 * 1440 + 600 = 28,800,600, ten hours into
// kToday.
constexpr int kWords = 50'000;
constexpr std::int64_t kToday = 20'000;
constexpr std::int64_t kNow = kToday * 1440 + 600;

// Accepts the three codes of a call that went well, since a step answers DONE or ROW rather than
// OK. Anything else throws with the message of db, which must be the connection that made the
// call.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// One database file with the words and a year of statistics, and both ways into it.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<SqliteStore> store;
  sqlite3* raw = nullptr;

  // The order matters: the store is opened first because it creates the tables that fill() writes
  // through the raw connection.
  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessoru-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    const auto path = dir / "tessoru.db";
    auto opened = SqliteStore::open(path);
    if (!opened) throw std::runtime_error(opened.error().message);
    store = std::move(*opened);

    check(sqlite3_open_v2(path.c_str(), &raw, tessoru_store::Db::kOpenFlags, nullptr), raw);
    // Two connections share the file, so a raw call that meets the other's lock waits up to five
    // seconds instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    // The same connection settings as the store's own (the file is already in WAL mode):
    // without synchronous = NORMAL every raw commit would wait for the disk and the store's
    // writes would look cheaper than they are.
    for (const char* pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA cache_size = -65536", "PRAGMA synchronous = NORMAL"})
      check(sqlite3_exec(raw, pragma, nullptr, nullptr, nullptr), raw);
    fill();
  }
  // Both connections are closed before their directory goes. The error_code form keeps a failed
  // removal from throwing out of the destructor.
  ~Fixture() {
    sqlite3_close_v2(raw);
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // One transaction holds all the rows; otherwise each of the 50,000 words and 2,196 statistics
  // rows would be a commit of its own. The store's connection sees them only after the COMMIT.
  void fill() {
    check(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr), raw);
    sqlite3_stmt* insert = nullptr;
    check(
        sqlite3_prepare_v2(
            raw,
            "INSERT INTO vocab(lemma, reading, lang, gloss, ease, interval_days, reps, lapses, "
            "due_day, relearn_at_minute, tags, learning) VALUES(?1, ?2, 'ja', ?3, ?4, ?5, ?6, ?7, "
            "?8, ?9, ?10, ?11)",
            -1, &insert, nullptr),
        raw);
    for (int i = 0; i < kWords; ++i) {
      const std::string lemma = "語" + std::to_string(i);
      const std::string reading = "ご" + std::to_string(i);
      const std::string gloss = "word number " + std::to_string(i);
      sqlite3_bind_text(insert, 1, lemma.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, reading.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, gloss.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, 1.3 + (i % 17) * 0.1);
      sqlite3_bind_int64(insert, 5, i % 60);
      sqlite3_bind_int64(insert, 6, i % 7);
      sqlite3_bind_int64(insert, 7, i % 3);
      // Due days spread over two months around today: about a third are due.
      sqlite3_bind_int64(insert, 8, kToday - 20 + (i % 60));
      // Every eleventh word has a relearn minute, from 300 minutes before kNow to 299 after it, so
      // that both sides of the due query's minute test occur. Word 319 was due yesterday (kToday -
      // 1) but waits until kNow + 19, so it is left out.
      sqlite3_bind_int64(insert, 9, i % 11 == 0 ? kNow - 300 + (i % 600) : 0);
      sqlite3_bind_text(insert, 10, i % 4 == 0 ? "n5,动词" : "", -1, SQLITE_STATIC);
      // Every ninth word is not being learned, which gives the queries' learning = 1 condition
      // rows to drop.
      sqlite3_bind_int64(insert, 11, i % 9 == 0 ? 0 : 1);
      check(sqlite3_step(insert), raw);
      // A statement that has been stepped must be reset before it takes new bindings.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // Both ends are included, so this is 366 days, one more than the longest series read below.
    // Each day and metric has a row from two devices, so a reader must add them up: on day 20,000
    // each holds 20,000 % 13 + 1 = 7, and the sum is 14.
    for (std::int64_t day = kToday - 365; day <= kToday; ++day) {
      for (const char* device : {"", "mac-2"}) {
        for (const char* metric : {"speak", "recall_try", "recall_ok"}) {
          const std::string sql =
              "INSERT INTO daily_stat(device_id, day, metric, value, updated_at) VALUES('" +
              std::string(device) + "', " + std::to_string(day) + ", '" + metric + "', " +
              std::to_string(day % 13 + 1) + ", 1)";
          check(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), raw);
        }
      }
    }
    check(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), raw);
  }
};

// Built by whichever benchmark runs first, in its call before the timed loop, and then shared by
// all of them, so words added by one stay for the next.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// ---- The raw side: the store's SQL, prepared once, columns read with the C API ----

sqlite3_stmt* prepare(const char* sql) {
  // The persistent flag tells SQLite that the statement will be kept and reused. The caller
  // finalizes it.
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v3(fixture().raw, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr),
        fixture().raw);
  return stmt;
}

// A NULL column gives an empty string. The text is fetched before its length, so that the byte
// count belongs to the UTF-8 form just returned.
std::string text_of(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

// Reads columns by position, so the indexes must match ITEM_COLUMNS. The card is filled in its own
// field order, which is why columns 9 and 10 (the due day and the relearn minute) come before 5 to
// 8. A NULL source_id leaves the field unset. The final reset lets the caller bind and run the
// statement again.
std::vector<VocabItem> raw_items(sqlite3_stmt* s) {
  std::vector<VocabItem> out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    VocabItem item;
    item.id = sqlite3_column_int64(s, 0);
    item.lemma = text_of(s, 1);
    item.reading = text_of(s, 2);
    item.gloss = text_of(s, 3);
    if (sqlite3_column_type(s, 4) != SQLITE_NULL) item.source_id = sqlite3_column_int64(s, 4);
    item.card = Card{sqlite3_column_int64(s, 9),
                     sqlite3_column_int64(s, 10),
                     static_cast<float>(sqlite3_column_double(s, 5)),
                     static_cast<std::uint32_t>(sqlite3_column_int64(s, 6)),
                     static_cast<std::uint32_t>(sqlite3_column_int64(s, 7)),
                     static_cast<std::uint32_t>(sqlite3_column_int64(s, 8))};
    item.tags = text_of(s, 11);
    item.learning = sqlite3_column_int64(s, 12) != 0;
    item.updated_at = sqlite3_column_int64(s, 13);
    out.push_back(std::move(item));
  }
  sqlite3_reset(s);
  return out;
}

// A macro, so that each query's conditions can be joined to it as adjacent string literals; the
// space after vocab keeps the words apart. The order of the columns is what raw_items relies on. A
// NULL learning reads as 1, the other NULLs as 0 or empty text.
#define ITEM_COLUMNS                                                                          \
  "SELECT id, lemma, reading, gloss, source_id, ease, interval_days, reps, lapses, due_day, " \
  "COALESCE(relearn_at_minute, 0), COALESCE(tags, ''), COALESCE(learning, 1), "               \
  "COALESCE(updated_at, 0) "                                                                  \
  "FROM vocab "

// The rows counter is reported on both sides of the pair; the times compare only if the two counts
// agree.
void due_ready_store(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    auto items = store.due_ready(Lang::ja, kToday, kNow);
    benchmark::DoNotOptimize(items.data());
    state.counters["rows"] = static_cast<double>(items.size());
  }
}

// Preparing happens outside the loop, so the time covers binding, stepping and copying into
// VocabItem. A word with relearn minute 0 is ready by its day alone; any other must also have
// reached that minute.
void due_ready_raw(benchmark::State& state) {
  sqlite3_stmt* s = prepare(ITEM_COLUMNS
                            "WHERE lang = ?1 AND due_day <= ?2 AND learning = 1 "
                            "AND (relearn_at_minute = 0 OR relearn_at_minute <= ?3) "
                            "ORDER BY due_day ASC, relearn_at_minute ASC, id ASC");
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, "ja", 2, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, kToday);
    sqlite3_bind_int64(s, 3, kNow);
    auto items = raw_items(s);
    benchmark::DoNotOptimize(items.data());
    state.counters["rows"] = static_cast<double>(items.size());
  }
  sqlite3_finalize(s);
}

// The start-up's read of the due words' texts: two columns of the same rows.
void due_texts_store(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    auto texts = store.due_ready_texts(Lang::ja, kToday, kNow);
    benchmark::DoNotOptimize(texts.data());
    state.counters["rows"] = static_cast<double>(texts.size());
  }
}

void due_texts_raw(benchmark::State& state) {
  sqlite3_stmt* s = prepare(
      "SELECT lemma, reading FROM vocab WHERE lang = ?1 AND due_day <= ?2 AND learning = 1 "
      "AND (relearn_at_minute = 0 OR relearn_at_minute <= ?3) "
      "ORDER BY due_day ASC, relearn_at_minute ASC, id ASC");
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, "ja", 2, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, kToday);
    sqlite3_bind_int64(s, 3, kNow);
    std::vector<std::string> texts;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // The reading is taken when there is one, otherwise the lemma. All the words from fill()
      // have readings, so word 5 gives ご5.
      const int col = sqlite3_column_bytes(s, 1) > 0 ? 1 : 0;
      texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    }
    sqlite3_reset(s);
    benchmark::DoNotOptimize(texts.data());
    state.counters["rows"] = static_cast<double>(texts.size());
  }
  sqlite3_finalize(s);
}

void all_store(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    auto items = store.all(Lang::ja);
    benchmark::DoNotOptimize(items.data());
    state.counters["rows"] = static_cast<double>(items.size());
  }
}

void all_raw(benchmark::State& state) {
  // NOT INDEXED must follow the table name, where the macro ends. It keeps SQLite from searching
  // an index on lang, which would narrow nothing here: every word in the fixture is Japanese.
  sqlite3_stmt* s = prepare(ITEM_COLUMNS "NOT INDEXED WHERE lang = ?1 ORDER BY id DESC");
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, "ja", 2, SQLITE_STATIC);
    auto items = raw_items(s);
    benchmark::DoNotOptimize(items.data());
    state.counters["rows"] = static_cast<double>(items.size());
  }
  sqlite3_finalize(s);
}

void due_counts_store(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) benchmark::DoNotOptimize(store.due_counts(Lang::ja, kToday, 7));
}

// Three counts from two statements. Unlike the due_ready query, these ignore the relearn minute,
// so a word still waiting for its minute is counted as due.
void due_counts_raw(benchmark::State& state) {
  sqlite3_stmt* due =
      prepare("SELECT COUNT(*) FROM vocab WHERE lang = ?1 AND learning = 1 AND due_day <= ?2");
  sqlite3_stmt* all = prepare("SELECT COUNT(*) FROM vocab WHERE lang = ?1 AND learning = 1");
  for (auto _ : state) {
    tessoru_store::DueCounts counts;
    // The same statement runs twice, with the limit chosen by which field is being filled: day
    // 20,000 for due_today and 20,007 for due_window.
    for (std::int64_t* target : {&counts.due_today, &counts.due_window}) {
      sqlite3_bind_text(due, 1, "ja", 2, SQLITE_STATIC);
      sqlite3_bind_int64(due, 2, target == &counts.due_today ? kToday : kToday + 7);
      if (sqlite3_step(due) == SQLITE_ROW) *target = sqlite3_column_int64(due, 0);
      sqlite3_reset(due);
    }
    sqlite3_bind_text(all, 1, "ja", 2, SQLITE_STATIC);
    if (sqlite3_step(all) == SQLITE_ROW) counts.in_review = sqlite3_column_int64(all, 0);
    sqlite3_reset(all);
    benchmark::DoNotOptimize(counts);
  }
  sqlite3_finalize(due);
  sqlite3_finalize(all);
}

void stat_series_store(benchmark::State& state) {
  auto& store = *fixture().store;
  // The range includes both ends, hence the + 1: 14 days run from 19,987 to 20,000.
  const std::int64_t days = state.range(0);
  for (auto _ : state) {
    auto series = store.stat_series("speak", kToday - days + 1, kToday);
    benchmark::DoNotOptimize(series.data());
  }
}

void stat_series_raw(benchmark::State& state) {
  sqlite3_stmt* s = prepare(
      "SELECT day, SUM(value) FROM daily_stat WHERE metric = ?1 AND day >= ?2 AND day <= ?3 GROUP "
      "BY day");
  const std::int64_t days = state.range(0);
  for (auto _ : state) {
    const std::int64_t first = kToday - days + 1;
    // The query returns no row for a day without statistics, so such days keep the zero set here.
    // The query's bounds keep the index within the vector: with 14 days, day 20,000 goes to 20,000
    // - 19,987 = 13.
    std::vector<std::int64_t> series(static_cast<std::size_t>(days), 0);
    sqlite3_bind_text(s, 1, "speak", 5, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, first);
    sqlite3_bind_int64(s, 3, kToday);
    while (sqlite3_step(s) == SQLITE_ROW) {
      series[static_cast<std::size_t>(sqlite3_column_int64(s, 0) - first)] =
          sqlite3_column_int64(s, 1);
    }
    sqlite3_reset(s);
    benchmark::DoNotOptimize(series.data());
  }
  sqlite3_finalize(s);
}

// Shared by both add benchmarks and never set back, so each lemma is new and both time an insert.
// Starting again from 0 would send the second one down the conflict path, an update.
int next_word = 0;

void add_store(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    const std::string lemma = "新" + std::to_string(next_word++);
    benchmark::DoNotOptimize(
        store.add({.lemma = lemma, .reading = "しん", .gloss = "new"}, kToday));
  }
}

// Saves a word in three steps: insert or update it, delete its tombstone, and look up its id. No
// transaction is opened around them, so each statement runs in its own. On a conflict an empty
// reading or gloss does not overwrite the saved one, and the ease, interval and due day stay as
// they were.
void add_raw(benchmark::State& state) {
  sqlite3_stmt* upsert = prepare(
      "INSERT INTO vocab(lemma, reading, lang, gloss, source_id, ease, interval_days, reps, "
      "lapses, due_day) "
      "VALUES(?1, ?2, ?3, ?4, ?5, 2.5, 0, 0, 0, ?6) "
      "ON CONFLICT(lang, lemma) DO UPDATE SET "
      "reading = CASE WHEN excluded.reading <> '' THEN excluded.reading ELSE vocab.reading END, "
      "gloss = CASE WHEN excluded.gloss <> '' THEN excluded.gloss ELSE vocab.gloss END, "
      "source_id = COALESCE(excluded.source_id, vocab.source_id)");
  sqlite3_stmt* untomb = prepare("DELETE FROM sync_tombstone WHERE lang = ?1 AND lemma = ?2");
  // The id is looked up because sqlite3_last_insert_rowid does not report the row when the upsert
  // takes its update path.
  sqlite3_stmt* id_of = prepare("SELECT id FROM vocab WHERE lang = ?1 AND lemma = ?2");
  for (auto _ : state) {
    const std::string lemma = "新" + std::to_string(next_word++);
    // SQLITE_STATIC makes SQLite keep the pointer, not a copy. The lemma lives until the end of
    // the iteration, and the next one binds again before stepping.
    sqlite3_bind_text(upsert, 1, lemma.data(), static_cast<int>(lemma.size()), SQLITE_STATIC);
    sqlite3_bind_text(upsert, 2, "しん", -1, SQLITE_STATIC);
    sqlite3_bind_text(upsert, 3, "ja", 2, SQLITE_STATIC);
    sqlite3_bind_text(upsert, 4, "new", 3, SQLITE_STATIC);
    sqlite3_bind_null(upsert, 5);
    sqlite3_bind_int64(upsert, 6, kToday);
    check(sqlite3_step(upsert), fixture().raw);
    sqlite3_reset(upsert);
    sqlite3_bind_text(untomb, 1, "ja", 2, SQLITE_STATIC);
    sqlite3_bind_text(untomb, 2, lemma.data(), static_cast<int>(lemma.size()), SQLITE_STATIC);
    sqlite3_step(untomb);
    sqlite3_reset(untomb);
    sqlite3_bind_text(id_of, 1, "ja", 2, SQLITE_STATIC);
    sqlite3_bind_text(id_of, 2, lemma.data(), static_cast<int>(lemma.size()), SQLITE_STATIC);
    std::int64_t id = 0;
    if (sqlite3_step(id_of) == SQLITE_ROW) id = sqlite3_column_int64(id_of, 0);
    // After a row has been returned the SELECT is still open; the reset ends its read and allows
    // the next binding.
    sqlite3_reset(id_of);
    benchmark::DoNotOptimize(id);
  }
  sqlite3_finalize(upsert);
  sqlite3_finalize(untomb);
  sqlite3_finalize(id_of);
}

BENCHMARK(due_ready_store)->Name("due_ready/store")->Unit(benchmark::kMillisecond);
BENCHMARK(due_ready_raw)->Name("due_ready/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(due_texts_store)->Name("due_texts/store")->Unit(benchmark::kMillisecond);
BENCHMARK(due_texts_raw)->Name("due_texts/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(all_store)->Name("all/store")->Unit(benchmark::kMillisecond);
BENCHMARK(all_raw)->Name("all/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(due_counts_store)->Name("due_counts/store")->Unit(benchmark::kMillisecond);
BENCHMARK(due_counts_raw)->Name("due_counts/raw")->Unit(benchmark::kMillisecond);
BENCHMARK(stat_series_store)
    ->Name("stat_series/store")
    ->Arg(14)
    ->Arg(365)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stat_series_raw)
    ->Name("stat_series/raw")
    ->Arg(14)
    ->Arg(365)
    ->Unit(benchmark::kMicrosecond);
// Writes come last so the reads above all see the same 50,000 words.
BENCHMARK(add_store)->Name("add/store")->Iterations(200)->Unit(benchmark::kMillisecond);
// The same fixed count as its pair, so both add 200 words and the table grows by the same amount
// under each.
BENCHMARK(add_raw)->Name("add/raw")->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
