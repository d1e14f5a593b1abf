// Daily statistics, the speaking streak and the practice counters, kept per device.

#include <algorithm>

#include "store/ops.h"
#include "store/sqlite_store.h"

namespace tessoru_store {
namespace {

// This device's rows of a sync query changed after `time`, in the query's order. All or nothing:
// a row that cannot be read, or a failed query, answers no rows at all.
template <class Row, class Read>
std::vector<Row> own_rows_since(Db& db, std::string_view sql, std::int64_t time, const Read& read) {
  // Nothing is bound here, so `sql` must have no placeholders; the time filter runs in the loop
  // below instead.
  auto stmt = db.prepare(sql);
  if (!stmt) return {};
  std::vector<Row> out;
  int rc = stmt->step();
  for (; rc == SQLITE_ROW; rc = stmt->step()) {
    auto row = read(*stmt);
    // Rows already collected are dropped too, so an empty answer can mean either that nothing is
    // newer or that a read failed.
    if (!row) return {};
    // The comparison is strict: with `time` 100, rows stamped 99 and 100 are left out and 101 is
    // kept.
    if (row->updated_at > time) out.push_back(std::move(*row));
  }
  // The loop stops on any code other than a row; only SQLITE_DONE shows that the query reached its
  // end.
  if (rc != SQLITE_DONE) return {};
  return out;
}

}  // namespace

// Adds to the day's value through an upsert: the first call for a day and metric inserts `amount`,
// later ones add to it, so 3 and then 2 leave 5. The empty device id marks this device's own rows.
bool SqliteStore::bump_stat(std::int64_t day, std::string_view metric, std::int64_t amount) {
  // This stamp is what `own_stats_since` compares, so each bump makes the row count as changed
  // again.
  const std::int64_t now = now_secs();
  return db_.with_or(false, [&](Db& db) {
    return ops::ran(db,
                    "INSERT INTO daily_stat(device_id, day, metric, value, updated_at) "
                    "VALUES('', ?1, ?2, ?3, ?4) "
                    "ON CONFLICT(device_id, day, metric) DO UPDATE SET "
                    "value = value + excluded.value, updated_at = excluded.updated_at",
                    day, metric, amount, now);
  });
}

// Sums the rows of every device, since the query does not filter on device_id, and has no upper
// day. No matching rows and a failed query both answer 0.
std::int64_t SqliteStore::stat_total(std::string_view metric, std::int64_t first_day) {
  return db_.with_or(std::int64_t{0}, [&](Db& db) {
    return ops::int64(
               db, "SELECT COALESCE(SUM(value), 0) FROM daily_stat WHERE metric = ?1 AND day >= ?2",
               metric, first_day)
        .value_or(0);
  });
}

// One entry per day, both ends included, summed over all devices. Days 10 to 12 give a span of 2
// and three entries, with day 11 at index 1; a day without rows keeps its 0.
std::vector<std::int64_t> SqliteStore::stat_series(std::string_view metric, std::int64_t first_day,
                                                   std::int64_t last_day) {
  if (first_day > last_day) return {};
  // Subtracted as unsigned because the signed difference of two far-apart days can overflow, which
  // is undefined in C++.
  const std::uint64_t span =
      static_cast<std::uint64_t>(last_day) - static_cast<std::uint64_t>(first_day);
  std::vector<std::int64_t> out(span + 1, 0);
  (void)db_.with([&](Db& db) {
    auto stmt = db.prepare(
        "SELECT day, SUM(value) FROM daily_stat WHERE metric = ?1 AND day >= ?2 AND day <= ?3 "
        "GROUP BY day");
    if (!stmt) return;
    stmt->bind_all(metric, first_day, last_day);
    int rc = stmt->step();
    for (; rc == SQLITE_ROW; rc = stmt->step()) {
      auto day = stmt->int64(0);
      auto sum = stmt->int64(1);
      // Repeats the range of the WHERE clause because `day` becomes an index into `out` on the
      // next line. A skipped row leaves its day at 0.
      if (!day || !sum || *day < first_day || *day > last_day) continue;
      out[static_cast<std::uint64_t>(*day) - static_cast<std::uint64_t>(first_day)] = *sum;
    }
    // A failed query answers zeros for every day.
    if (rc != SQLITE_DONE) std::fill(out.begin(), out.end(), 0);
  });
  return out;
}

// Walks back from `today` one query at a time until a day whose 'speak' sum over all devices is
// not positive. Sums of 2, 1 and 0 for days 20, 19 and 18 give a streak of 2; if day 20 itself has
// none, the answer is 0 whatever came before.
std::int64_t SqliteStore::streak(std::int64_t today) {
  return db_.with_or(std::int64_t{0}, [&](Db& db) {
    std::int64_t count = 0;
    std::int64_t day = today;
    while (true) {
      const auto sum = ops::int64(
          db, "SELECT COALESCE(SUM(value), 0) FROM daily_stat WHERE day = ?1 AND metric = 'speak'",
          day);
      // A failed query ends the walk like an empty day, and the days counted so far are answered.
      if (!sum || *sum <= 0) return count;
      ++count;
      // The step back is done unsigned, so the lowest day wraps instead of overflowing.
      day = static_cast<std::int64_t>(static_cast<std::uint64_t>(day) - 1);
    }
  });
}

// Reads only the rows with the empty device id, so rows mirrored by `apply_remote_stat` are not
// passed on as this device's own.
std::vector<StatRow> SqliteStore::own_stats_since(std::int64_t time) {
  return db_.with_or(std::vector<StatRow>{}, [&](Db& db) {
    return own_rows_since<StatRow>(
        db,
        "SELECT day, metric, value, updated_at FROM daily_stat WHERE device_id = '' ORDER BY "
        "updated_at ASC",
        time, [](const Stmt& stmt) -> std::optional<StatRow> {
          auto day = stmt.int64(0);
          auto metric = stmt.text(1);
          auto value = stmt.int64(2);
          auto updated = stmt.int64(3);
          // One missing value makes `own_rows_since` answer no rows at all, not just skip this
          // one.
          if (!day || !metric || !value || !updated) return std::nullopt;
          return StatRow{*day, std::move(*metric), *value, *updated};
        });
  });
}

// Replaces the value where `bump_stat` adds to it, so receiving the same row twice leaves the same
// total. The row's own `updated_at` is stored and is not compared with the one already there.
bool SqliteStore::apply_remote_stat(std::string_view device_id, const StatRow& row) {
  // A mirrored row never lands on this device's own rows.
  if (device_id.empty()) return false;
  return db_.with_or(false, [&](Db& db) {
    return ops::ran(db,
                    "INSERT INTO daily_stat(device_id, day, metric, value, updated_at) "
                    "VALUES(?1, ?2, ?3, ?4, ?5) "
                    "ON CONFLICT(device_id, day, metric) DO UPDATE SET "
                    "value = excluded.value, updated_at = excluded.updated_at",
                    device_id, row.day, row.metric, row.value, row.updated_at);
  });
}

// Counts one try, and one success if it worked: a success followed by a failure leaves tries 2 and
// successes 1. `time` is bound once and fills both last_at and updated_at.
bool SqliteStore::record_practice(std::string_view target_key, bool success, std::int64_t time) {
  return db_.with_or(false, [&](Db& db) {
    return ops::ran(
        db,
        "INSERT INTO practice_stat(device_id, target_key, tries, successes, last_at, updated_at) "
        "VALUES('', ?1, 1, ?2, ?3, ?3) "
        "ON CONFLICT(device_id, target_key) DO UPDATE SET "
        "tries = tries + 1, successes = successes + excluded.successes, "
        "last_at = excluded.last_at, updated_at = excluded.updated_at",
        target_key, std::int64_t{success ? 1 : 0}, time);
  });
}

// Adds up the tries and successes of all devices per key and takes the latest last_at. A key that
// cannot be read is left out on its own, unlike in `own_rows_since`.
std::map<std::string, PracticeTotals> SqliteStore::practice_stats() {
  return db_.with_or(std::map<std::string, PracticeTotals>{}, [&](Db& db) {
    std::map<std::string, PracticeTotals> out;
    auto stmt = db.prepare(
        "SELECT target_key, SUM(tries), SUM(successes), MAX(last_at) FROM practice_stat GROUP BY "
        "target_key");
    if (!stmt) return out;
    int rc = stmt->step();
    for (; rc == SQLITE_ROW; rc = stmt->step()) {
      auto key = stmt->text(0);
      auto tries = stmt->int64(1);
      auto successes = stmt->int64(2);
      auto last = stmt->int64(3);
      if (key && tries && successes && last) out[std::move(*key)] = {*tries, *successes, *last};
    }
    // Totals from a query that broke off would cover only some keys, so they are dropped.
    if (rc != SQLITE_DONE) out.clear();
    return out;
  });
}

// The practice counterpart of `own_stats_since`, with the same strict time filter and
// all-or-nothing read. The lambda reads columns by position, so its indexes must follow the order
// of the SELECT.
std::vector<PracticeRow> SqliteStore::own_practice_since(std::int64_t time) {
  return db_.with_or(std::vector<PracticeRow>{}, [&](Db& db) {
    return own_rows_since<PracticeRow>(
        db,
        "SELECT target_key, tries, successes, last_at, updated_at FROM practice_stat "
        "WHERE device_id = '' ORDER BY updated_at ASC",
        time, [](const Stmt& stmt) -> std::optional<PracticeRow> {
          auto key = stmt.text(0);
          auto tries = stmt.int64(1);
          auto successes = stmt.int64(2);
          auto last = stmt.int64(3);
          auto updated = stmt.int64(4);
          if (!key || !tries || !successes || !last || !updated) return std::nullopt;
          return PracticeRow{std::move(*key), *tries, *successes, *last, *updated};
        });
  });
}

bool SqliteStore::apply_remote_practice(std::string_view device_id, const PracticeRow& row) {
  // The empty id belongs to this device's rows; accepting it would overwrite the counters that
  // `record_practice` keeps.
  if (device_id.empty()) return false;
  return db_.with_or(false, [&](Db& db) {
    return ops::ran(
        db,
        "INSERT INTO practice_stat(device_id, target_key, tries, successes, last_at, updated_at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT(device_id, target_key) DO UPDATE SET "
        "tries = excluded.tries, successes = excluded.successes, "
        "last_at = excluded.last_at, updated_at = excluded.updated_at",
        device_id, row.target_key, row.tries, row.successes, row.last_at, row.updated_at);
  });
}

}  // namespace tessoru_store
