// Start-up through the command driver: legacy environment and folders, the no-store mode, the
// loader's events without assets, and the shell commands that reach the system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <sqlite3.h>

#include "fixtures/build_dirs.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts the driver as a child process with a throwaway home and an environment built from
// nothing, then checks what it printed, logged or left on disk. A test first edits the environment
// map or puts files under the home, and then calls invoke, which spawns the driver, waits for it
// and reads back its redirected output. The home lasts for the whole test, so a second invoke sees
// what the first one left behind.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DriverRun {
  // Stays -1 when the driver could not be spawned or was ended by a signal. No exit code can equal
  // it, since those run from 0 to 255.
  int status = -1;
  std::string out, err;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("tessoru-start-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed earlier process with the same pid may have left this folder behind, and its files
    // would change what start-up does.
    fs::remove_all(home_);
    fs::create_directories(home_);
    const char* path = std::getenv("PATH");
    env_ = {{"HOME", home_.string()},
            {"PATH", path ? path : "/usr/bin:/bin"},
            {"TESSORU_ASSETS_BASE", "http://127.0.0.1:9"}};
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the driver with exactly env_ as its environment.
  DriverRun invoke(const std::vector<std::string>& args) {
    const fs::path driver = tessoru_test::binary_dir() / "bin" / "tessoru-invoke";
    const fs::path out = home_ / "stdout", err = home_ / "stderr";
    // argv_s and env_s own the text that argv and envp point into. Each is filled completely
    // before the first pointer is taken, because a later push_back could move the strings and
    // leave those pointers dangling.
    std::vector<std::string> argv_s = {driver.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (auto& [k, v] : env_) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child gets these files as its standard output and standard error. O_TRUNC clears what an
    // earlier invoke in the same test wrote, so each DriverRun holds the output of one run.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    DriverRun run;
    // posix_spawn returns 0 on success and an error number otherwise. After a failure there is no
    // child to wait for, and status keeps its -1.
    if (posix_spawn(&pid, driver.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      // The output files are read after this wait, when the driver has finished writing them.
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    run.out = read(out);
    run.err = read(err);
    return run;
  }
  std::string log() { return read(home_ / ".tessoru" / "logs" / "startup.log"); }

  fs::path home_;
  std::map<std::string, std::string> env_;
};

// Matches may overlap, as the search goes on one byte after the last hit: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Startup, LegacyVariableIsCopiedWithOneHint) {
  env_["TESSOR_UPDATE_URL"] = "x";
  // Set but empty differs from unset: the legacy TESSOR_DICT must not replace it, while
  // TESSOR_UPDATE_URL has no current counterpart here and is copied.
  env_["TESSORU_DICT"] = "";
  env_["TESSOR_DICT"] = "/legacy/jmdict.db";
  auto r = invoke({"--wait-ready", "app_version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "OK \"0.5.6\"\n");
  EXPECT_EQ(count(r.err, "[tessoru] 沿用旧环境变量 TESSOR_UPDATE_URL(请改成 TESSORU_UPDATE_URL)\n"),
            1u)
      << r.err;
  // Counts the hint without a variable name, so a second hint for TESSOR_DICT would make this 2.
  EXPECT_EQ(count(r.err, "沿用旧环境变量"), 1u) << r.err;
  // The empty current variable stayed empty: JMdict is looked for in the assets root.
  EXPECT_EQ(r.err.find("/legacy/jmdict.db"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("assets/v1/dict/jmdict.db),lookup 退占位"), std::string::npos) << r.err;
}

TEST_F(Startup, LegacyFolderAndDatabaseWithItsWriteAheadLogMoveIn) {
  // A legacy database whose last write still sits in its write-ahead log.
  const fs::path legacy = home_ / ".tessor";
  fs::create_directories(legacy);
  {
    const fs::path scratch = home_ / "scratch";
    fs::create_directories(scratch);
    auto store = tessoru_store::SqliteStore::open(scratch / "tessor.db");
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->set_pref("jlpt_level", "N3"));
    ASSERT_TRUE(fs::exists(scratch / "tessor.db-wal"));
    // The copies are taken while the store is still open. Closing the last connection would make
    // SQLite fold the log into the database and delete it, and the legacy folder would no longer
    // hold an unmerged write.
    fs::copy_file(scratch / "tessor.db", legacy / "tessor.db");
    fs::copy_file(scratch / "tessor.db-wal", legacy / "tessor.db-wal");
  }
  auto r = invoke({"get_pref", R"({"key":"jlpt_level"})"});
  // The value sat in the log, and SQLite looks for a log named after its database. N3 can come
  // back only if the log was carried along under the new name too.
  EXPECT_EQ(r.out, "OK \"N3\"\n") << r.err;
  const fs::path root = home_ / ".tessoru";
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(fs::exists(root / "tessoru.db"));
  EXPECT_FALSE(fs::exists(root / "tessor.db"));
  const std::string text = log();
  const auto moved =
      text.find("[tessoru] 数据目录已迁移:" + legacy.string() + " → " + root.string());
  const auto renamed = text.find("[tessoru] 数据库已改名:tessor.db → tessoru.db");
  EXPECT_NE(moved, std::string::npos) << text;
  EXPECT_NE(renamed, std::string::npos) << text;
  // The folder moves first and the database is renamed inside its new place, so the log lines must
  // come in that order.
  EXPECT_LT(moved, renamed);
}

TEST_F(Startup, AFolderInPlaceOfTheDatabaseMeansNoStore) {
  // SQLite cannot open a directory as a database file, which forces the mode without a store.
  // Reads then answer null and writes false, and the exit status stays 0.
  fs::create_directories(home_ / ".tessoru" / "tessoru.db");
  auto r = invoke(
      {"get_pref", R"({"key":"jlpt_level"})", "set_pref", R"({"key":"jlpt_level","value":"N2"})"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "OK null\nOK false\n");
  EXPECT_NE(log().find("[tessoru] 无法打开本地 DB,降级为无持久模式"), std::string::npos);
}

TEST_F(Startup, LoaderEventsWithoutAssets) {
  const fs::path events = home_ / "events.jsonl";
  auto r = invoke({"--wait-ready", "--events", events.string(), "app_version"});
  EXPECT_EQ(r.status, 0);
  // The failed manifest gives one error event, yet assets-ready still follows, so whoever waits
  // for it is not left hanging.
  EXPECT_EQ(read(events),
            "{\"event\":\"assets-progress\",\"payload\":{\"id\":\"manifest\",\"phase\":\"error\","
            "\"received\":0,\"total\":0}}\n"
            "{\"event\":\"assets-ready\",\"payload\":null}\n");
  const std::string text = log();
  for (const char* line : {",lookup 退占位", ",accent 退未知", ",操练改用收藏词的原句",
                           "[tessoru] TTS 载入失败(未找到 TTS 资产),朗读静默",
                           "[tessoru] 无语音模型(未找到语音模型资产),语音功能弃权"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// gtest's ASSERT macros need a function that returns void. A failure in here ends this helper
// alone, and the calling test goes on.
void make_db(const fs::path& path, const char* sql) {
  fs::create_directories(path.parent_path());
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(conn, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(conn);
}

TEST_F(Startup, DictionariesAlreadyOnDiskStillLoad) {
  const fs::path dict = home_ / ".tessoru" / "assets" / "v1" / "dict";
  // The tables stay empty: loading is judged by the files and their columns, not by any words in
  // them.
  make_db(dict / "jmdict.db",
          "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT, "
          "brief TEXT, senses TEXT); CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);");
  make_db(dict / "zh-ja.db", "CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL);");
  make_db(dict / "grammar.db",
          "CREATE TABLE grammar (level TEXT, point TEXT, meaning TEXT, usage TEXT, example TEXT);");
  const fs::path accent = home_ / "accent.db";
  make_db(accent, "CREATE TABLE accent (surface TEXT, reading TEXT, accent INTEGER);");
  // This dictionary lies outside the assets folder, so it is found through the variable.
  env_["TESSORU_ACCENT"] = accent.string();

  auto r = invoke({"--wait-ready", "app_version"});
  for (const std::string& line :
       {"[tessoru] JMdict 词典已载入:" + (dict / "jmdict.db").string() + "(含中文释义)",
        "[tessoru] 声调词典已载入:" + accent.string(),
        "[tessoru] 语法库已载入:" + (dict / "grammar.db").string()}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }

  // Without the Chinese glosses JMdict must still load, now announced as English only.
  fs::remove(dict / "zh-ja.db");
  r = invoke({"--wait-ready", "app_version"});
  EXPECT_NE(r.err.find("(仅英文释义)"), std::string::npos) << r.err;
}

TEST_F(Startup, FirstRunSwitchAndLinks) {
  // "00" switches the first run on and "0" switches it off, so the value is not read as a number.
  env_["TESSORU_FIRST_RUN"] = "00";
  EXPECT_EQ(invoke({"onboarding_forced"}).out, "OK true\n");
  env_["TESSORU_FIRST_RUN"] = "0";
  EXPECT_EQ(invoke({"onboarding_forced"}).out, "OK false\n");
  EXPECT_EQ(invoke({"open_link", R"({"target":"Site"})"}).out, "ERR 未知链接目标:Site\n");

  // A stand-in opener first on PATH records what it was asked to open.
  const fs::path bin = home_ / "bin", record = home_ / "opened";
  fs::create_directories(bin);
  // The script writes to a temporary name and then renames it. The record thus appears complete,
  // and the wait below, which looks only for its existence, cannot read half a line.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string()
                                  << ".tmp' && mv '" << record.string() << ".tmp' '"
                                  << record.string() << "'\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  env_["PATH"] = bin.string() + ":" + env_["PATH"];
  auto r = invoke({"open_link", R"({"target":"changelog"})"});
  ASSERT_TRUE(r.out.starts_with("OK \"")) << r.out << r.err;
  // The opener runs detached; wait for its record however slowly the machine starts it.
  for (int i = 0; i < 6000 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  // The wait gives up after 6000 steps of 10 ms, about 60 seconds. A record that never came reads
  // as an empty string, which fails the next check.
  const std::string opened = read(record);
  EXPECT_TRUE(opened.ends_with("/#log\n")) << opened;
  // Drops the newline that the script's printf added. For an empty record the size wraps round to
  // a huge number, which substr cuts back to the empty string.
  EXPECT_EQ(r.out, "OK \"" + opened.substr(0, opened.size() - 1) + "\"\n");
}

}  // namespace
