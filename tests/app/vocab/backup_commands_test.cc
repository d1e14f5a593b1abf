/*
 * Runs export, import and erase of the learning data against a real SQLite store in a test
 * directory. The fixture seeds the store, and start_practice fills the in-memory session and its
 * pending reviews, so each test can check the stored rows and the running practice together. A
 * successful import or erase must drop the practice, while a refused or failed one must leave it
 * as it was. Resetting the store pointer stands for a database that could not be opened, and the
 * tests do that last because nothing can be read through the store afterwards.
 */
#include "app/vocab/backup_commands.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/state/app_state.h"
#include "app/state/log.h"
#include "app/store_state_fixture.h"
#include "store/backup.h"
#include "store/sqlite_store.h"
#include "store/store_fixture.h"

namespace fs = std::filesystem;
using tessoru_core::lang::Lang;

namespace tessoru_core::session {
class DrillSession;
}

namespace {

// A non-null session handle; the commands only replace the slot, never look inside.
std::shared_ptr<tessoru_core::session::DrillSession> some_session() {
  auto owner = std::make_shared<long>(0);
  // The aliasing constructor shares ownership of the long but points at it under the session type.
  // Releasing the last handle therefore frees the long, and no DrillSession destructor runs, which
  // is why the incomplete type is enough.
  return {owner, reinterpret_cast<tessoru_core::session::DrillSession*>(owner.get())};
}

// Every row of the learning tables, for before-and-after comparisons.
std::string rows_of(const fs::path& db_file) {
  // A connection of its own reads what is in the database file, independent of the store object
  // under test. Each query has a fixed order, so equal data always gives equal text.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(db_file.c_str(), &db), SQLITE_OK);
  std::string out;
  for (const char* sql :
       {"SELECT id, lemma, reading, gloss, ease, reps, due_day, updated_at FROM vocab ORDER BY id",
        "SELECT id, text FROM clip_source ORDER BY id", "SELECT key, value FROM pref ORDER BY key",
        "SELECT day, metric, value FROM daily_stat ORDER BY day, metric"}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        // SQLite returns a null pointer for an SQL NULL. Spelling it out keeps a NULL column
        // distinct from an empty string in the comparison.
        const auto* text = sqlite3_column_text(stmt, i);
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
        out += "|";
      }
      out += "\n";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

class BackupCommands : public tessoru_test::StoreStateTest {
 protected:
  BackupCommands() : StoreStateTest("backup-cmd") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below could go on to use a store that was never opened.
    if (HasFatalFailure()) return;
    fs::create_directories(dir_ / "logs");
    state_.data_root = dir_;
    auto& s = *state_.store;
    const auto clip = s.save_clip_at("猫がいる。", Lang::ja, "doc", 19000, std::nullopt);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(s.add({"猫", "ねこ", "cat", Lang::ja, clip}, 19000));
    ASSERT_TRUE(s.bump_stat(19000, "speak", 3));
    ASSERT_TRUE(s.record_practice("abc", true, 1700000000));
    // forget_all erases the first three of these keys and keeps sync_cursor and jlpt_level, as it
    // keeps the recognition cache entry below.
    for (const char* key :
         {"video_recent", "lookup_history", "practice_sessions", "sync_cursor", "jlpt_level"}) {
      ASSERT_TRUE(s.set_pref(key, "1"));
    }
    ASSERT_TRUE(s.asr_cache_put("media-key", "{}"));
  }
  // Sets both halves of a running practice, the session handle and one pending review, so that a
  // command that clears only one of them is noticed.
  void start_practice() {
    state_.session.with([](auto& s) { s = some_session(); });
    state_.session_reviews.with([](auto& r) { r = {{1, "猫"}}; });
  }
};

TEST_F(BackupCommands, ExportIsTheWrittenDocument) {
  auto text = tessoru::export_learning_backup(state_);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, tessoru_store::write_backup(*state_.store->learning_backup()));
  state_.store.reset();
  EXPECT_EQ(tessoru::export_learning_backup(state_).error(), "学习数据库不可用");
}

TEST_F(BackupCommands, ImportReplacesTheDataAndTheSession) {
  const std::string text = *tessoru::export_learning_backup(state_);
  // Added after the export, so this word is missing from the backup and has to disappear on
  // import. A merge would keep it.
  ASSERT_TRUE(state_.store->add({"犬", "", "", Lang::ja, {}}, 1));
  start_practice();
  ASSERT_TRUE(tessoru::import_learning_backup(state_, text));
  EXPECT_FALSE(state_.store->vocab_id(Lang::ja, "犬"));
  EXPECT_EQ(*tessoru::export_learning_backup(state_), text);
  // The restored practice record holds no active session.
  EXPECT_FALSE(has_session());
  EXPECT_EQ(reviews(), 0u);
}

TEST_F(BackupCommands, RefusedImportsChangeNothing) {
  const std::string good = *tessoru::export_learning_backup(state_);
  std::string v2 = good;
  // 18 is the length of the searched text. Should the writer's spacing change, find gives npos and
  // replace throws, so the case cannot quietly run on an unchanged document.
  v2.replace(v2.find("\"schemaVersion\": 1"), 18, "\"schemaVersion\": 2");
  std::string twice = good;
  // Puts a second, empty vocab list before clips. The line and column expected below follow from
  // the layout of the written document.
  twice.replace(twice.find("\"clips\""), 7, "\"vocab\": [],\n  \"clips\"");
  const std::string before = rows_of(dir_ / "t.db");
  start_practice();

  struct Case {
    std::string text, want;
  };
  // Text that does not parse and a document that parses but has an unsupported schema get
  // different prefixes. Only the start of the message is compared, so further detail may follow.
  const std::vector<Case> cases = {
      {v2, "恢复学习数据失败: unsupported backup schema 2"},
      {twice, "备份 JSON 无效: duplicate field `vocab` at line 13 column 3"},
      {"not json", "备份 JSON 无效: "},
      {good + "}", "备份 JSON 无效: trailing characters"},
  };
  for (const auto& c : cases) {
    auto done = tessoru::import_learning_backup(state_, c.text);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.want)) << done.error();
  }
  EXPECT_EQ(rows_of(dir_ / "t.db"), before);
  EXPECT_TRUE(has_session());
  EXPECT_EQ(reviews(), 1u);

  state_.store.reset();
  // The text is parsed before the store is looked at: broken JSON is reported as such even without
  // a store, and only a valid backup gets as far as the missing database.
  EXPECT_TRUE(tessoru::import_learning_backup(state_, "[").error().starts_with("备份 JSON 无效: "));
  EXPECT_EQ(tessoru::import_learning_backup(state_, good).error(), "学习数据库不可用");
}

TEST_F(BackupCommands, ForgetAllErasesLearningDataAndLogs) {
  // The current log, its numbered predecessor and a file that is not a log. The first is emptied
  // in place, the second deleted and the third left alone.
  for (const char* name : {"startup.log", "startup.log.1", "other.txt"}) {
    std::ofstream(dir_ / "logs" / name) << "line\n";
  }
  tessoru::log_testing::reset();
  tessoru::init_log(dir_, "0.0.0");
  tessoru::log_line("before the erase");
  start_practice();
  ASSERT_TRUE(tessoru::forget_all(state_));
  // The open log goes on writing to the emptied file.
  tessoru::log_line("after the erase");
  tessoru::log_testing::reset();
  std::ifstream in(dir_ / "logs" / "startup.log");
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept.find("line\n"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("before the erase"), std::string::npos) << kept;
  EXPECT_NE(kept.find("after the erase"), std::string::npos) << kept;
  auto& s = *state_.store;
  EXPECT_TRUE(s.all(Lang::ja).empty());
  EXPECT_TRUE(s.recent(Lang::ja, 10).empty());
  EXPECT_EQ(s.stat_total("speak", 0), 0);
  EXPECT_TRUE(s.practice_stats().empty());
  for (const char* gone : {"video_recent", "lookup_history", "practice_sessions"}) {
    EXPECT_EQ(s.get_pref(gone), std::nullopt) << gone;
  }
  EXPECT_EQ(s.get_pref("sync_cursor"), "1");
  EXPECT_EQ(s.get_pref("jlpt_level"), "1");
  EXPECT_EQ(s.asr_cache_get("media-key"), "{}");
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "startup.log.1"));
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "other.txt"));
  EXPECT_FALSE(has_session());
  EXPECT_EQ(reviews(), 0u);
  // Nothing left to erase is no failure, and missing log files are ignored.
  EXPECT_TRUE(tessoru::forget_all(state_));
}

TEST_F(BackupCommands, ForgetAllFailures) {
  start_practice();
  // Makes the store's erase fail. The session must still be there afterwards, so it may be dropped
  // only once the erase has succeeded.
  tessoru_store::SqliteStoreTestPeer::break_lock(*state_.store);
  EXPECT_EQ(tessoru::forget_all(state_).error(), "清空学习数据失败");
  EXPECT_TRUE(has_session());
  state_.store.reset();
  EXPECT_EQ(tessoru::forget_all(state_).error(), "学习数据库不可用");
}

}  // namespace
