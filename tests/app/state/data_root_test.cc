/*
 * Checks how the data folder is chosen, migrated and filled, on real files under a temporary
 * folder. The first tests call the rename, the choice of root and the adoption of assets one by
 * one. Later ones run the whole sequence and then look at the files left behind and at the startup
 * log. Pauses of 1 to 10 ms keep the retries quick, and expected error texts are built from
 * std::system_category(), so they follow the platform's own wording.
 */
#include "app/state/data_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "app/state/log.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates the missing parent folders, so a test can name a deep path in one call. The temporary
// stream closes at the end of its statement, so the bytes are in the file before the next line
// reads or renames it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as an empty string, because the unopened stream is at its end at once.
// Tests that must tell missing from empty ask fs::exists as well.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own home below a folder named after the process id and the test, so that
// test processes running side by side do not share files.
class DataRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is process-wide and stays with the first file it opened. Without this reset a test
    // would write its lines into the folder of an earlier one.
    tessoru::log_testing::reset();
    base_ = fs::temp_directory_path() /
            ("tessoru-root-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    home_ = base_ / "home";
    fs::create_directories(home_);
  }
  void TearDown() override {
    tessoru::log_testing::reset();
    fs::remove_all(base_);
  }

  // Runs the whole preparation. The version ends up in the banner that one test looks for. Without
  // an argument the app data folder is the one below home, which is absent unless the test has
  // written into it.
  fs::path prepare(std::optional<fs::path> app_data = std::nullopt) {
    tessoru::DataRootInputs in;
    in.home = home_;
    in.app_data =
        app_data ? app_data : std::optional<fs::path>(home_ / ".local/share/com.tessoru.app");
    in.version = "0.5.6";
    in.pause = 1ms;
    return tessoru::prepare_data_root(in);
  }
  std::string log() { return read(home_ / ".tessoru" / "logs" / "startup.log"); }

  fs::path base_, home_;
};

// A refused rename has to leave both sides untouched, so the contents of source and target are
// checked along with the error.
TEST_F(DataRoot, RenameNeverReplacesAnExistingEntry) {
  write(base_ / "a", "new");
  write(base_ / "b", "old");
  auto r = tessoru::rename_no_replace(base_ / "a", base_ / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::system_category().message(EEXIST));
  EXPECT_EQ(read(base_ / "b"), "old");
  EXPECT_EQ(read(base_ / "a"), "new");
  // An empty directory as target stays too (plain rename would replace it).
  fs::create_directories(base_ / "d1/x");
  fs::create_directories(base_ / "d2");
  EXPECT_FALSE(tessoru::rename_no_replace(base_ / "d1", base_ / "d2"));
  EXPECT_TRUE(fs::exists(base_ / "d1/x"));
}

TEST_F(DataRoot, RenameWithRetryTriesTwelveTimesAndPausesAfterEach) {
  const auto start = std::chrono::steady_clock::now();
  auto r = tessoru::rename_with_retry(base_ / "missing", base_ / "target", 10ms);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::system_category().message(ENOENT));
  // Twelve pauses of 10 ms make 120 ms. Pausing only between the tries would make eleven, 110 ms,
  // and could fall short of this bound.
  EXPECT_GE(elapsed, 120ms);
  // Below what twelve of the default 250 ms pauses take: the pause given applied.
  EXPECT_LT(elapsed, 3s);
  write(base_ / "src", "x");
  EXPECT_TRUE(tessoru::rename_with_retry(base_ / "src", base_ / "dst", 10ms));
}

// The cases build on each other: the successful move leaves no legacy root behind, so the write of
// "keep" creates it anew for the case where both exist.
TEST_F(DataRoot, ChoosingTheRoot) {
  const fs::path cur = home_ / ".tessoru", old = home_ / ".tessor";
  // Neither exists, or no legacy root: the current root, no message.
  EXPECT_EQ(tessoru::choose_data_root(cur, old, 1ms).root, cur);
  EXPECT_FALSE(tessoru::choose_data_root(cur, std::nullopt, 1ms).message);

  // Only the legacy root: moved.
  write(old / "tessor.db", "db");
  auto moved = tessoru::choose_data_root(cur, old, 1ms);
  EXPECT_EQ(moved.root, cur);
  EXPECT_EQ(moved.message, "数据目录已迁移:" + old.string() + " → " + cur.string());
  EXPECT_EQ(read(cur / "tessor.db"), "db");
  EXPECT_FALSE(fs::exists(old));

  // Both exist: the current root, the legacy one stays.
  write(old / "keep", "k");
  auto both = tessoru::choose_data_root(cur, old, 1ms);
  EXPECT_EQ(both.root, cur);
  EXPECT_FALSE(both.message);
  EXPECT_TRUE(fs::exists(old / "keep"));
}

TEST_F(DataRoot, FailedMoveKeepsTheLegacyRootForThisRun) {
  // The current root's parent is a file, so the rename keeps failing.
  const fs::path old = home_ / ".tessor";
  write(old / "x", "x");
  write(base_ / "blocker", "");
  const fs::path cur = base_ / "blocker" / ".tessoru";
  auto chosen = tessoru::choose_data_root(cur, old, 1ms);
  // Handing back cur here would cut the run off from its data, which still sits in old.
  EXPECT_EQ(chosen.root, old);
  // The message quotes the system's reason. It is ENOTDIR and not ENOENT, because a plain file
  // stands where the path needs a folder.
  EXPECT_EQ(chosen.message, "数据目录迁移失败(" + std::system_category().message(ENOTDIR) +
                                "),本次沿用 " + old.string() + ",下次启动再迁");
}

TEST_F(DataRoot, AdoptingLegacyAssets) {
  const fs::path root = home_ / ".tessoru", old = home_ / ".tessor";
  fs::create_directories(root);
  EXPECT_FALSE(tessoru::adopt_legacy_assets(root, std::nullopt, 1ms));
  write(old / "assets" / "v1" / "f", "f");
  // Root and legacy folder are the same after a failed move. The assets are in place then, so
  // there is nothing to do and no message.
  EXPECT_FALSE(tessoru::adopt_legacy_assets(old, old, 1ms));
  auto m = tessoru::adopt_legacy_assets(root, old, 1ms);
  EXPECT_EQ(m, "从旧目录搬回模型与词典:" + (old / "assets").string() + " → " +
                   (root / "assets").string());
  EXPECT_EQ(read(root / "assets" / "v1" / "f"), "f");
  // Once the data root has assets nothing is merged.
  write(old / "assets" / "g", "g");
  EXPECT_FALSE(tessoru::adopt_legacy_assets(root, old, 1ms));
  EXPECT_TRUE(fs::exists(old / "assets" / "g"));
}

TEST_F(DataRoot, LegacyFolderWithDatabaseAndWalBecomesTheCurrentDatabase) {
  write(home_ / ".tessor" / "tessor.db", "db");
  write(home_ / ".tessor" / "tessor.db-wal", "wal");
  const fs::path root = prepare();
  EXPECT_EQ(root, home_ / ".tessoru");
  EXPECT_EQ(read(root / "tessoru.db"), "db");
  EXPECT_EQ(read(root / "tessoru.db-wal"), "wal");
  // There was no -shm file to begin with; a missing companion neither stops the move nor gets
  // created.
  EXPECT_FALSE(fs::exists(root / "tessoru.db-shm"));
  EXPECT_FALSE(fs::exists(root / "tessor.db"));
  const std::string text = log();
  // The folder move has to happen before a log can be opened inside the moved folder, so its
  // message is held back and written after the banner. The three positions compared below pin that
  // order.
  const auto banner = text.find("[tessoru] ==== 启动 v0.5.6 @ ");
  const auto moved =
      text.find("[tessoru] 数据目录已迁移:" + (home_ / ".tessor").string() + " → " + root.string());
  const auto renamed = text.find("[tessoru] 数据库已改名:tessor.db → tessoru.db");
  ASSERT_NE(banner, std::string::npos) << text;
  ASSERT_NE(moved, std::string::npos) << text;
  ASSERT_NE(renamed, std::string::npos) << text;
  EXPECT_LT(banner, moved);
  EXPECT_LT(moved, renamed);
  // The phrase starts 10 bytes into the match, after "[tessoru] ", so a search from 20 bytes on
  // cannot find it again. Moving the database and its write-ahead log therefore gives one line,
  // not one per file.
  EXPECT_EQ(text.find("数据库已改名", renamed + 20), std::string::npos);
}

TEST_F(DataRoot, CurrentDatabaseWinsOverALegacyOneBesideIt) {
  write(home_ / ".tessoru" / "tessoru.db", "current");
  write(home_ / ".tessoru" / "tessor.db", "legacy");
  const fs::path root = prepare();
  // With both names taken the current database is kept and the legacy one stays beside it under
  // its old name, so neither content is lost.
  EXPECT_EQ(read(root / "tessoru.db"), "current");
  EXPECT_EQ(read(root / "tessor.db"), "legacy");
  EXPECT_EQ(log().find("数据库已改名"), std::string::npos);
}

TEST_F(DataRoot, DatabaseMovesWithItsCompanionsOrNotAtAll) {
  // A stray write-ahead log under the current name would be applied to the moved database, or the
  // legacy one would lose its own: nothing moves.
  write(home_ / ".tessoru" / "tessor.db", "db");
  write(home_ / ".tessoru" / "tessor.db-wal", "wal");
  write(home_ / ".tessoru" / "tessoru.db-wal", "stray");
  const fs::path root = prepare();
  // The name tessoru.db itself is free here. The taken tessoru.db-wal alone holds back the whole
  // set, including the database.
  EXPECT_FALSE(fs::exists(root / "tessoru.db"));
  EXPECT_EQ(read(root / "tessor.db"), "db");
  EXPECT_EQ(read(root / "tessor.db-wal"), "wal");
  EXPECT_EQ(read(root / "tessoru.db-wal"), "stray");
}

TEST_F(DataRoot, DatabaseInTheLegacyIdentifierFolderIsMovedAndRenamed) {
  const fs::path share = home_ / ".local" / "share";
  write(share / "com.tessor.app" / "tessor.db", "first");
  write(share / "com.tessor.app" / "tessor.db-shm", "shm");
  write(share / "com.tessor.app" / "assets" / "a", "a");
  write(share / "com.tessoru.app" / "tessor.db", "second");
  // Only com.tessoru.app is passed in; the com.tessor.app folder beside it is found without being
  // named. Both hold a tessor.db, and the one from com.tessor.app is taken, together with its
  // companion and its assets.
  const fs::path root = prepare(share / "com.tessoru.app");
  EXPECT_EQ(read(root / "tessoru.db"), "first");
  EXPECT_EQ(read(root / "tessoru.db-shm"), "shm");
  EXPECT_EQ(read(root / "assets" / "a"), "a");
  // The second folder's database is never put over the first.
  EXPECT_EQ(read(share / "com.tessoru.app" / "tessor.db"), "second");
  EXPECT_NE(log().find("[tessoru] 数据库已改名:tessor.db → tessoru.db"), std::string::npos);
}

TEST_F(DataRoot, WithoutHomeTheRootIsRelative) {
  const fs::path old_cwd = fs::current_path();
  fs::create_directories(base_ / "cwd");
  // Without a home the root is the relative path ".tessoru", so the working directory decides
  // where it lands. Moving into the test's folder keeps it out of the directory the tests were
  // started from.
  fs::current_path(base_ / "cwd");
  write(base_ / "appdata" / "tessor.db", "db");
  tessoru::DataRootInputs in;
  in.app_data = base_ / "appdata";
  in.version = "0.5.6";
  in.pause = 1ms;
  const fs::path root = tessoru::prepare_data_root(in);
  // The working directory belongs to the whole process. It is put back before the checks, as
  // TearDown deletes the folder it points to.
  fs::current_path(old_cwd);
  EXPECT_EQ(root, fs::path(".tessoru"));
  EXPECT_EQ(read(base_ / "cwd" / ".tessoru" / "tessoru.db"), "db");
}

TEST(AppDataDir, XdgDataHomeOrTheDefault) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has
  // changed the variable.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(tessoru::app_data_dir(fs::path("/h")), fs::path("/xdg/com.tessoru.app"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // A relative value is ignored as if the variable were unset, and the default below home applies.
  EXPECT_EQ(tessoru::app_data_dir(fs::path("/h")), fs::path("/h/.local/share/com.tessoru.app"));
  ::unsetenv("XDG_DATA_HOME");
  // With neither the variable nor a home there is no folder to name.
  EXPECT_EQ(tessoru::app_data_dir(std::nullopt), std::nullopt);
  if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

TEST(DisplayPath, InvalidBytesAreReplaced) {
  // The lone byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are
  // split because a "b" right after \xff would be read as another hex digit.
  EXPECT_EQ(tessoru::display_path(fs::path("/a/\xff"
                                           "b/数据")),
            "/a/\xEF\xBF\xBD"
            "b/数据");
}

}  // namespace
