/*
 * Exercises the exchange of daily statistics and practice counts between machines of one account.
 * A run uploads this machine's changed rows under its identifier, then downloads the rows of other
 * machines and keeps them apart per machine, so totals are sums and nobody overwrites another's
 * count. Two cursors in the store's preferences steer it: stat_sent_cursor marks how far own
 * changes have gone up, stat_cursor how far foreign rows have come down. Both move only after a
 * run in which every step succeeded.
 */
#include "sync/stats_sync.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sync/machine_fixture.h"
#include "sync/progress_prefs.h"
#include "sync/sync_run.h"

namespace {

using json = nlohmann::json;
using tessoru::sync::read_cursor;

// Rows placed in the fake belong to this account, which must be the one the machines sign in to,
// or a download would not see them.
constexpr const char* kEmail = "learner@example.com";

class SyncStats : public tessoru_sync_test::SyncTest {
 protected:
  // The base set-up must run first, since machine() signs in to the backend.
  void SetUp() override {
    SyncTest::SetUp();
    m = machine("stats", "machine-a");
  }
  // Runs the statistics step alone, at the test's own time. The value returned is the download
  // cursor after the run.
  std::expected<std::int64_t, std::string> run() {
    return tessoru::sync::sync_stats(m->session, *m->store, m->machine_id, now);
  }
  std::vector<tessoru_fakes::CloudBackendFake::Logged> posts() {
    std::vector<tessoru_fakes::CloudBackendFake::Logged> out;
    for (auto& l : fake->log()) {
      if (l.method == "POST") out.push_back(l);
    }
    return out;
  }
  // Day and metric are fixed, so the device alone decides which row a call stands for: a second
  // call for the same device is a newer state of the same row.
  void remote_stat(const std::string& device, std::int64_t value, std::int64_t at) {
    ASSERT_TRUE(fake->put_rows("stat_sync", kEmail,
                               json::array({{{"device_id", device},
                                             {"day", 19000},
                                             {"metric", "reviews"},
                                             {"value", value},
                                             {"updated_at", at}}})));
  }
  std::int64_t total() { return m->store->stat_total("reviews", 0); }
  // Sets the change time of this machine's own statistics.
  void own_stat_changed_at(std::int64_t t) { own_stat_changed_at(*m, t); }
  // The store keeps its own rows under an empty device_id; the machine identifier is put in only
  // on upload. The change goes through a second connection because bump_stat takes no time.
  void own_stat_changed_at(tessoru_sync_test::Machine& x, std::int64_t t) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((x.root / "tessoru.db").c_str(), &db), SQLITE_OK);
    const std::string q =
        "UPDATE daily_stat SET updated_at = " + std::to_string(t) + " WHERE device_id = ''";
    EXPECT_EQ(sqlite3_exec(db, q.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  std::unique_ptr<tessoru_sync_test::Machine> m;
};

TEST_F(SyncStats, OwnRowsGoUpTaggedAndOnlyOnceChanged) {
  ASSERT_TRUE(m->store->bump_stat(19000, "reviews", 3));
  ASSERT_TRUE(m->store->record_practice("abc123", true, 1'700'000'000));
  fake->reset();
  ASSERT_TRUE(run());
  auto sent = posts();
  // One request per table, with the rows of that table in its body.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/rest/v1/stat_sync?on_conflict=user_id,device_id,day,metric");
  EXPECT_EQ(sent[1].target, "/rest/v1/practice_sync?on_conflict=user_id,device_id,target_key");
  EXPECT_EQ(sent[0].prefer, "resolution=merge-duplicates,return=minimal");
  const auto rows = fake->rows("stat_sync");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["device_id"], "machine-a");
  EXPECT_EQ(rows[0]["value"], 3);
  EXPECT_EQ(fake->rows("practice_sync")[0]["successes"], 1);

  // Without a change since, nothing more goes up; both downloads still run. (Rows of the second
  // of the last send go again, so the clock is moved past it.)
  m->store->set_pref("stat_sent_cursor",
                     std::to_string(rows[0]["updated_at"].get<std::int64_t>() + 1));
  fake->reset();
  ASSERT_TRUE(run());
  EXPECT_TRUE(posts().empty());
  // The two requests left are the downloads of statistics and practice.
  EXPECT_EQ(fake->log().size(), 2u);
}

TEST_F(SyncStats, AChangeInTheSecondOfTheLastSendGoesAgain) {
  ASSERT_TRUE(m->store->bump_stat(19000, "reviews", 1));
  ASSERT_TRUE(run());
  const auto sent_at = read_cursor(*m->store, "stat_sent_cursor");
  EXPECT_GT(sent_at, 0);
  // Another machine's row stamped far ahead raises only the pull cursor.
  remote_stat("machine-b", 9, sent_at + 100'000);
  ASSERT_TRUE(run());
  EXPECT_EQ(read_cursor(*m->store, "stat_cursor"), sent_at + 100'000);
  // A change in the very second of the last send (its change time set to that second).
  ASSERT_TRUE(m->store->bump_stat(19000, "reviews", 1));
  // Own rows are picked from the sent second onwards, inclusive. A strict comparison would lose a
  // change made later in that same second.
  own_stat_changed_at(sent_at);
  fake->reset();
  ASSERT_TRUE(run());
  ASSERT_EQ(posts().size(), 1u);
  // The upload carries the full count, 1 + 1, not the increase, so sending a row twice does no
  // harm.
  EXPECT_EQ(json::parse(posts()[0].body)[0]["value"], 2);
  // The backend (keeping only newer rows) took it, and a later run does not undo that.
  ASSERT_TRUE(run());
  const auto rows = fake->rows("stat_sync");
  bool found = false;
  for (const auto& row : rows) {
    if (row["device_id"] != "machine-a") continue;
    found = true;
    EXPECT_EQ(row["value"], 2);
  }
  EXPECT_TRUE(found);
}

TEST_F(SyncStats, AThirdMachinesRowsThatArriveLateAreApplied) {
  auto b = machine("stats-b", "machine-b");
  auto c = machine("stats-c", "machine-c");
  const auto stats_of = [&](tessoru_sync_test::Machine& x) {
    return tessoru::sync::sync_stats(x.session, *x.store, x.machine_id, now);
  };
  // B counts a review but does not sync yet; C counts one an hour and a half later and syncs.
  ASSERT_TRUE(b->store->bump_stat(19000, "reviews", 2));
  const std::int64_t b_changed = b->store->own_stats_since(-1).at(0).updated_at;
  ASSERT_TRUE(c->store->bump_stat(19000, "reviews", 5));
  // A's cursor will stand at b_changed + 5400 after its first run. With the overlap of 600 seconds
  // its next download asks for rows after b_changed + 4800, so B's late row would be missed if it
  // were found by the time of its change.
  own_stat_changed_at(*c, b_changed + 5'400);
  now = b_changed + 5'400;
  ASSERT_TRUE(stats_of(*c));
  ASSERT_TRUE(run());  // A's cursor follows C's row
  now += 60;
  ASSERT_TRUE(stats_of(*b));  // B's row reaches the cloud late
  now += 60;
  ASSERT_TRUE(run());
  // C's 5 and B's 2; A has counted nothing itself.
  EXPECT_EQ(total(), 7);
}

TEST_F(SyncStats, OtherMachinesRowsReplaceTheirOwnNeverOurs) {
  remote_stat("machine-b", 7, 1'000);
  ASSERT_TRUE(run());
  EXPECT_EQ(total(), 7);
  remote_stat("machine-b", 4, 1'010);  // lower: replaces, no adding, no maximum
  ASSERT_TRUE(run());
  EXPECT_EQ(total(), 4);
  remote_stat("machine-a", 100, 9'000);  // our own identifier: never applied
  remote_stat("", 50, 9'500);            // no machine: dropped
  // Readable except for its value, and with the latest time of all. If that time moved the cursor,
  // a corrected row with an earlier time could be passed over.
  ASSERT_TRUE(fake->put_rows("stat_sync", kEmail,
                             json::array({{{"device_id", "machine-c"},
                                           {"day", 19000},
                                           {"metric", "reviews"},
                                           {"value", "x"},
                                           {"updated_at", 20'000}}})));
  auto cursor = run();
  ASSERT_TRUE(cursor) << cursor.error();
  EXPECT_EQ(total(), 4);
  // Still the time of the last row applied, although rows at 9000, 9500 and 20000 were seen.
  EXPECT_EQ(*cursor, 1'010);  // skipped and unreadable rows moved nothing
}

TEST_F(SyncStats, CursorOverlapAndFailuresKeepTheCursors) {
  // Downloads reach back 600 seconds behind the cursor, but not below zero: 500 asks for rows
  // after 0, and 2000 further down asks for rows after 1400.
  m->store->set_pref("stat_cursor", "500");
  fake->reset();
  ASSERT_TRUE(run());
  EXPECT_EQ(fake->log()[0].target,
            "/rest/v1/stat_sync?select=device_id,day,metric,value,updated_at&updated_at=gt.0&order="
            "updated_at.asc");
  m->store->set_pref("stat_cursor", "2000");
  ASSERT_TRUE(m->store->bump_stat(19000, "reviews", 1));
  fake->reset();
  // The last download fails after the own row has gone up and the statistics have come down, so a
  // cursor saved too early would show below.
  fake->add_fault({.method = "GET", .path = "/rest/v1/practice_sync", .status = 500, .body = ""});
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "拉取统计失败(500)");
  EXPECT_NE(fake->log()[1].target.find("&updated_at=gt.1400&"), std::string::npos);
  EXPECT_EQ(read_cursor(*m->store, "stat_cursor"), 2000);
  EXPECT_EQ(read_cursor(*m->store, "stat_sent_cursor"), 0);  // the same rows go up next time
  // Valid JSON, but an object where an array of rows is expected.
  fake->add_fault({.method = "GET", .path = "/rest/v1/stat_sync", .status = 200, .body = "{}"});
  EXPECT_TRUE(run().error().starts_with("统计返回解析失败:"));
  // The sent cursor is still 0 after the failed runs, so the own row goes up again and meets this
  // fault.
  fake->add_fault({.method = "POST", .path = "/rest/v1/stat_sync", .status = 400, .body = "no"});
  EXPECT_EQ(run().error(), "推送统计失败(400) no");
}

TEST_F(SyncStats, AFailingStatsStepStillAnswersTheRun) {
  fake->add_fault({.method = "GET", .path = "/rest/v1/stat_sync", .status = 502, .body = ""});
  // The capture must begin before the run, because the warning on stderr is the sole trace of the
  // failure: words and progress are already synced, so the run still returns its report.
  testing::internal::CaptureStderr();
  auto report = tessoru::sync::sync_now(env(), m->session, *m->store, m->options());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(report) << report.error();
  EXPECT_NE(err.find("[tessoru] 统计同步未完成(词与进度已同步):拉取统计失败(502)\n"),
            std::string::npos)
      << err;
}

TEST_F(SyncStats, WipeRestartsEveryCursor) {
  for (const auto* key : {"sync_cursor", "stat_cursor", "stat_sent_cursor"}) {
    m->store->set_pref(key, "77");
  }
  m->store->set_pref("sync_audio_sent", "ab\n");
  // This fault answers one request, so the first wipe fails and the second goes through.
  fake->add_fault(
      {.method = "POST", .path = "/functions/v1/wipe-content", .status = 500, .body = "no"});
  auto failed = tessoru::sync::wipe_remote(env(), m->session, *m->store);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "清空云端失败(500) no");
  // A failed wipe must leave the cursors alone, since the cloud may still hold the rows they count
  // as exchanged.
  EXPECT_EQ(read_cursor(*m->store, "sync_cursor"), 77);
  ASSERT_TRUE(tessoru::sync::wipe_remote(env(), m->session, *m->store));
  // After a wipe the cloud is empty. Cursors left at 77 would hold back older rows, so they return
  // to 0 and everything can go up again.
  for (const auto* key : {"sync_cursor", "stat_cursor", "stat_sent_cursor"}) {
    EXPECT_EQ(m->store->get_pref(key), "0") << key;
  }
  // The list of sent audio is removed, not set to 0, so that no recording counts as already
  // uploaded.
  EXPECT_EQ(m->store->get_pref("sync_audio_sent"), std::nullopt);
}

}  // namespace
