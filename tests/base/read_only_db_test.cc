// The dictionaries' read-only connection: immutable, so a writer's lock never blocks it, and
// opened by any path, whatever characters it holds.

#include "base/read_only_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tessoru_base {
namespace {

namespace fs = std::filesystem;

class ReadOnlyDbTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessoru-rodb-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A database with one table of two words at `path`.
  static void make(const fs::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE w (t TEXT); INSERT INTO w VALUES ('雨'), ('飴');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  static std::string words(ReadOnlyDb& db) {
    auto q = db.prepare_cached("SELECT t FROM w ORDER BY rowid");
    std::string out;
    while (q && q->step() == SQLITE_ROW) out += q->text(0).value_or("?");
    return out;
  }

  fs::path dir_;
};

TEST_F(ReadOnlyDbTest, OpensPathsWithUriCharacters) {
  for (const char* name : {"plain.db", "a?b.db", "c#d.db", "100%25.db", "sp ace.db"}) {
    const fs::path path = dir_ / name;
    make(path);
    auto db = ReadOnlyDb::open(path, "SELECT 1 FROM w LIMIT 1");
    ASSERT_TRUE(db) << name;
    EXPECT_EQ(words(*db), "雨飴") << name;
  }
  // A relative path is relative to the working directory, as before.
  const auto cwd = fs::current_path();
  fs::current_path(dir_);
  EXPECT_TRUE(ReadOnlyDb::open("a?b.db", "SELECT 1 FROM w LIMIT 1"));
  fs::current_path(cwd);
  // A URI name keeps its own parameters.
  const std::string uri = "file:" + (dir_ / "plain.db").string() + "?mode=ro";
  EXPECT_TRUE(ReadOnlyDb::open(uri, "SELECT 1 FROM w LIMIT 1"));
  EXPECT_FALSE(ReadOnlyDb::open(dir_ / "missing.db", "SELECT 1"));
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));
}

TEST_F(ReadOnlyDbTest, AWritersLockDoesNotBlockTheReader) {
  const fs::path path = dir_ / "locked.db";
  make(path);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // An ordinary reader would get SQLITE_BUSY here; the immutable one takes no lock.
  auto db = ReadOnlyDb::open(path, "SELECT 1 FROM w LIMIT 1");
  ASSERT_TRUE(db);
  EXPECT_EQ(words(*db), "雨飴");
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

}  // namespace
}  // namespace tessoru_base
