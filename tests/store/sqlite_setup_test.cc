// SQLite runs without memory statistics in every connection the application opens: with them,
// each allocation takes one process-wide lock, which connections used side by side wait on.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/read_only_db.h"
#include "core/vocab.h"
#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::TempDir;

// Each case runs in a fresh process of its own, so that the connection it opens is the first. That
// process makes its own folder, and leaves by `_Exit`: it removes the folder first.
class SqliteSetup : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void leave(const TempDir& dir, bool ok) {
  std::error_code ec;
  std::filesystem::remove_all(dir.path(), ec);
  std::_Exit(ok ? 0 : 1);
}

TEST_F(SqliteSetup, TheLearningStoreKeepsNoMemoryStatistics) {
  TempDir dir;
  EXPECT_EXIT(
      {
        auto store = tessoru_store::SqliteStore::open(dir.file("tessoru.db"));
        if (!store) leave(dir, false);
        (void)(*store)->add({"猫", "ねこ", "cat", tessoru_core::lang::Lang::ja, std::nullopt},
                            20000);
        const bool ok = sqlite3_memory_used() == 0;
        store->reset();
        leave(dir, ok);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SqliteSetup, ADictionaryConnectionKeepsNoMemoryStatistics) {
  TempDir dir;
  {
    auto store = tessoru_store::SqliteStore::open(dir.file("dict.db"));
    ASSERT_TRUE(store);
  }
  EXPECT_EXIT(
      {
        auto db = tessoru_base::ReadOnlyDb::open(dir.file("dict.db"), "SELECT 1");
        const bool ok = db && sqlite3_memory_used() == 0;
        db.reset();
        leave(dir, ok);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
