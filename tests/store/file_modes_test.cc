// The learning database and its companions are the owner's alone, whatever the umask.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::TempDir;

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(StoreFileModes, TheDatabaseAndItsCompanionsAre0600) {
  TempDir dir;
  const auto old_mask = ::umask(022);
  {
    auto store = tessoru_store::SqliteStore::open(dir.file("fresh.db"));
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->set_pref("jlpt_level", "N4"));
    for (const char* name : {"fresh.db", "fresh.db-wal", "fresh.db-shm"}) {
      EXPECT_EQ(mode_of(dir.file(name)), 0600u) << name;
    }
  }
  // A database of an earlier version, readable by all, is narrowed when opened.
  for (const char* name : {"old.db", "old.db-wal"}) {
    std::ofstream(dir.file(name)).flush();
    ::chmod(dir.file(name).c_str(), 0644);
  }
  {
    auto store = tessoru_store::SqliteStore::open(dir.file("old.db"));
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->set_pref("jlpt_level", "N3"));
    for (const char* name : {"old.db", "old.db-wal", "old.db-shm"}) {
      EXPECT_EQ(mode_of(dir.file(name)), 0600u) << name;
    }
  }
  ::umask(old_mask);
}

}  // namespace
