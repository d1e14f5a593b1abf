/*
 * Checks the daily counters and the practice counters, which are kept per device. Rows with an
 * empty device id are this device's own and grow by bump_stat and record_practice; rows of other
 * devices arrive through apply_remote_stat and apply_remote_practice, which replace what was
 * there. Totals, series, streak and practice_stats add up all devices, while the two "since"
 * readers return own rows alone. The tests set updated_at by hand through a raw connection where
 * the exact time matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_store::PracticeRow;
using tessoru_store::PracticeTotals;
using tessoru_store::SqliteStore;
using tessoru_store::StatRow;
using Rows = std::vector<std::vector<std::string>>;

// Opens a new store for each test. The order of the members matters: path_ needs dir_, and store_
// is destroyed first.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = open_store(path_);
    ASSERT_TRUE(store_);
  }
  TempDir dir_;
  std::filesystem::path path_ = dir_.file("tessoru.db");
  std::unique_ptr<SqliteStore> store_;
};

TEST_F(StatsTest, BumpAddsToOneOwnRow) {
  const auto before = tessoru_store::now_secs();
  ASSERT_TRUE(store_->bump_stat(100, "speak", 2));
  Raw raw(path_);
  // Puts the time back to 1, so that the check at the end proves that the second bump renewed it.
  raw.exec("UPDATE daily_stat SET updated_at = 1");
  ASSERT_TRUE(store_->bump_stat(100, "speak", 3));
  EXPECT_EQ(raw.rows("SELECT device_id, day, metric, value FROM daily_stat"),
            (Rows{{"", "100", "speak", "5"}}));
  EXPECT_GE(raw.integer("SELECT updated_at FROM daily_stat"), before);
}

TEST_F(StatsTest, TotalsSeriesAndStreakSumEveryDevice) {
  ASSERT_TRUE(store_->bump_stat(98, "speak", 1));
  ASSERT_TRUE(store_->bump_stat(100, "speak", 3));
  ASSERT_TRUE(store_->bump_stat(105, "speak", 4));  // a day after "today" still counts in totals
  ASSERT_TRUE(store_->bump_stat(100, "recall_try", 9));
  ASSERT_TRUE(store_->apply_remote_stat("mac-2", StatRow{99, "speak", 2, 50}));
  ASSERT_TRUE(store_->apply_remote_stat("mac-2", StatRow{100, "speak", 1, 50}));

  // Counts from day 100 on, with no upper end: 3 own, 1 from mac-2 and 4 on day 105 make 8. From
  // day 0, days 98 and 99 add 1 and 2, which gives 11.
  EXPECT_EQ(store_->stat_total("speak", 100), 8);
  EXPECT_EQ(store_->stat_total("speak", 0), 11);
  EXPECT_EQ(store_->stat_total("nothing", 0), 0);

  // Both ends belong to the range, and a day without a row gives 0. Day 100 is 3 + 1 = 4.
  EXPECT_EQ(store_->stat_series("speak", 97, 101), (std::vector<std::int64_t>{0, 1, 2, 4, 0}));
  EXPECT_EQ(store_->stat_series("speak", 100, 100), (std::vector<std::int64_t>{4}));
  EXPECT_TRUE(store_->stat_series("speak", 101, 100).empty());

  struct Case {
    std::int64_t today;
    std::int64_t streak;
  };
  // 98 own, 99 other device, 100 both: three days; 101 has nothing; 105 alone is one.
  for (const Case c : {Case{100, 3}, Case{99, 2}, Case{101, 0}, Case{105, 1}, Case{97, 0}}) {
    EXPECT_EQ(store_->streak(c.today), c.streak) << c.today;
  }
}

TEST_F(StatsTest, RemoteRowsAreMirroredAndNeverOwn) {
  // The empty id marks own rows, so a remote row under it would mix with this device's counters;
  // both calls refuse it and write nothing.
  EXPECT_FALSE(store_->apply_remote_stat("", StatRow{1, "speak", 5, 9}));
  EXPECT_FALSE(store_->apply_remote_practice("", PracticeRow{"k", 1, 1, 1, 1}));
  Raw raw(path_);
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM daily_stat") +
                raw.integer("SELECT COUNT(*) FROM practice_stat"),
            0);

  ASSERT_TRUE(store_->apply_remote_stat("mac-2", StatRow{1, "speak", 5, 900}));
  // An older report still replaces what is stored.
  ASSERT_TRUE(store_->apply_remote_stat("mac-2", StatRow{1, "speak", 2, 100}));
  // The last report to arrive wins, whatever its time: 2 at time 100 has replaced 5 at time 900.
  EXPECT_EQ(raw.rows("SELECT device_id, value, updated_at FROM daily_stat"),
            (Rows{{"mac-2", "2", "100"}}));
  EXPECT_TRUE(store_->own_stats_since(0).empty());
}

TEST_F(StatsTest, OwnRowsSinceLeaveOutTheGivenTime) {
  ASSERT_TRUE(store_->bump_stat(1, "speak", 1));
  ASSERT_TRUE(store_->bump_stat(2, "speak", 1));
  ASSERT_TRUE(store_->bump_stat(3, "speak", 1));
  Raw raw(path_);
  raw.exec("UPDATE daily_stat SET updated_at = 40 - day * 10");  // day 1: 30, day 2: 20, day 3: 10
  // Rows must be newer than the given time, so day 3 with exactly 10 is left out; the others come
  // oldest change first.
  EXPECT_EQ(store_->own_stats_since(10),
            (std::vector<StatRow>{{2, "speak", 1, 20}, {1, "speak", 1, 30}}));
  EXPECT_TRUE(store_->own_stats_since(30).empty());
  // One unreadable row empties the answer.
  raw.exec("UPDATE daily_stat SET value = 'many' WHERE day = 3");
  EXPECT_TRUE(store_->own_stats_since(0).empty());
}

TEST_F(StatsTest, PracticeCountersPerDeviceAndSummed) {
  ASSERT_TRUE(store_->record_practice("abc", false, 100));
  Raw raw(path_);
  EXPECT_EQ(
      raw.rows(
          "SELECT device_id, target_key, tries, successes, last_at, updated_at FROM practice_stat"),
      (Rows{{"", "abc", "1", "0", "100", "100"}}));
  // A try always counts, a success only when the flag is true, so the own row now has 2 tries and
  // 1 success.
  ASSERT_TRUE(store_->record_practice("abc", true, 200));
  ASSERT_TRUE(store_->apply_remote_practice("mac-2", PracticeRow{"abc", 5, 4, 300, 310}));
  ASSERT_TRUE(store_->apply_remote_practice("mac-2", PracticeRow{"abc", 6, 4, 150, 320}));
  ASSERT_TRUE(store_->record_practice("def", true, 50));

  const auto totals = store_->practice_stats();
  ASSERT_EQ(totals.size(), 2u);
  // The second report of mac-2 replaced its first, so tries are 2 + 6 = 8 and successes 1 + 4 = 5.
  // The last time is the later of 200 and 150; the 300 of the replaced report is gone.
  EXPECT_EQ(totals.at("abc"), (PracticeTotals{8, 5, 200}));
  EXPECT_EQ(totals.at("def"), (PracticeTotals{1, 1, 50}));
  // Own counters only, without the 6 tries of mac-2. The row of def was changed at 50 exactly and
  // is left out.
  EXPECT_EQ(store_->own_practice_since(50), (std::vector<PracticeRow>{{"abc", 2, 1, 200, 200}}));
  EXPECT_EQ(store_->own_practice_since(0).size(), 2u);
}

// Both threads use the same store object and the same row. If a bump read the value and wrote it
// back in separate, unguarded steps, two threads could start from the same number and one bump
// would vanish.
TEST_F(StatsTest, TwoThreadsLoseNoBump) {
  constexpr int kPerThread = 1000;
  auto bump = [&] {
    for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(store_->bump_stat(7, "speak", 1));
  };
  std::thread a(bump);
  std::thread b(bump);
  // Both threads must be done before the total is read, which is then 2000.
  a.join();
  b.join();
  EXPECT_EQ(store_->stat_total("speak", 7), 2 * kPerThread);
}

}  // namespace
