// Practice sessions and the answer comparison through the command driver, over Debian's UniDic and
// a grammar library made from SQL.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accent/accent_db.h"
#include "core/drill.h"
#include "core/practice_record.h"
#include "fixtures/mini_unidic.h"
#include "integration/driver.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru_test::fresh_home;
using tessoru_test::ok_json;
using tessoru_test::run_driver;

namespace {

// The level is fixed at N5, which is the level of every row in the test's grammar table; stored
// targets therefore read "N5 · " and the point.
std::string start(const std::string& point, const std::string& sentence = "") {
  return nlohmann::json{{"level", "N5"}, {"point", point}, {"sentence", sentence}}.dump();
}
std::string confirmed(const std::string& text) {
  return nlohmann::json{{"confirmed", text}}.dump();
}

// run_driver takes no variables of its own, so the dictionary paths are set in the test process
// and inherited by the driver. Each invoke is a new process, and sessions and totals pass from one
// to the next through the database under home_.
class PracticeInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian UniDic is not installed";
    home_ = fresh_home(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string sql =
        "CREATE TABLE grammar (level TEXT, point TEXT, meaning TEXT, usage TEXT, example TEXT);"
        "INSERT INTO grammar VALUES ('N5','〜は〜です','表示判断;例文 私は学生です。','名词+は',"
        "'私は学生です'),('N5','〜ている','表示进行','动词て形+いる','毎日走っています')";
    // 21 more points, one beyond the 20 sessions the history keeps.
    for (int i = 1; i <= 21; ++i) {
      sql += ",('N5','P" + std::to_string(i) + "','m','u','私は学生です')";
    }
    tessoru_test::make_db(home_ / "grammar.db", sql + ";");
    ::setenv("TESSORU_UNIDIC", tessoru_test::debian_unidic_dir().c_str(), 1);
    ::setenv("TESSORU_GRAMMAR", (home_ / "grammar.db").c_str(), 1);
  }
  // The variables belong to the whole test process, so they are taken back before another test
  // runs; fresh_home removes the directory itself.
  void TearDown() override {
    ::unsetenv("TESSORU_UNIDIC");
    ::unsetenv("TESSORU_GRAMMAR");
  }

  // Puts --wait-ready in front, so the commands meet a loader that has finished. Every line has to
  // be an OK line: an ERR line fails the test and leaves null in its place, which keeps the
  // indexes in step with the commands.
  std::vector<nlohmann::ordered_json> invoke(std::vector<std::string> args) {
    args.insert(args.begin(), "--wait-ready");
    const auto run = run_driver(home_, args);
    EXPECT_EQ(run.exit_status, 0);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& line : run.lines) out.push_back(ok_json(line));
    return out;
  }

  // Opens the driver's database between runs. Unlike the driver it is not preceded by any
  // directory set-up here, so a run must have come first.
  std::unique_ptr<tessoru_store::SqliteStore> store() {
    auto opened = tessoru_store::SqliteStore::open(home_ / ".tessoru" / "tessoru.db");
    EXPECT_TRUE(opened);
    return opened ? std::move(*opened) : nullptr;
  }
  // Looks the pattern up under the key made by practice_key; a pattern without a row gives default
  // totals, so "never practised" can be compared like any other count.
  tessoru_store::PracticeTotals totals(const std::string& pattern) {
    auto stats = store()->practice_stats();
    auto it = stats.find(tessoru_core::drill::practice_key(pattern));
    return it == stats.end() ? tessoru_store::PracticeTotals{} : it->second;
  }

  fs::path home_;
};

TEST_F(PracticeInvoke, CompareBeforeAndAfterTheAnalyser) {
  const std::string args = R"({"expected":"私は学生です","confirmed":"私が学生です"})";
  auto out = invoke({"fsi_compare", args});
  ASSERT_EQ(out.size(), 1u);
  // The two texts differ in one particle, は against が, so exact is false while only_functional is
  // true. Comparing the dump fixes the key order and the explicit nulls too.
  EXPECT_EQ(out[0].dump(), R"({"exact":false,"only_functional":true,"diffs":[)"
                           R"({"kind":"match","expected":null,"got":null,"surface":"私"},)"
                           R"({"kind":"particle","expected":"は","got":"が","surface":null},)"
                           R"({"kind":"match","expected":null,"got":null,"surface":"学生"},)"
                           R"({"kind":"match","expected":null,"got":null,"surface":"です"}]})");

  // A dictionary folder whose files are not a dictionary: the analyser fails to load, and the
  // comparison is empty, even for identical texts.
  const fs::path broken = home_ / "broken-unidic";
  fs::create_directories(broken);
  // All five names are present, so it is the content that makes the load fail and not a missing
  // file.
  for (const char* f : {"dicrc", "sys.dic", "matrix.bin", "char.bin", "unk.dic"}) {
    std::FILE* file = std::fopen((broken / f).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not a dictionary", file);
    std::fclose(file);
  }
  ::setenv("TESSORU_UNIDIC", broken.c_str(), 1);
  out = invoke({"fsi_compare", args, "fsi_compare",
                R"({"expected":"私は学生です","confirmed":"私は学生です"})"});
  ASSERT_EQ(out.size(), 2u);
  for (const auto& c : out)
    EXPECT_EQ(c.dump(), R"({"exact":false,"only_functional":false,"diffs":[]})");
}

TEST_F(PracticeInvoke, SessionSurvivesARestartAndCountsTries) {
  // The first answer has が for は and fails, the second passes: two tries, one success, and the
  // step moves on only after the second.
  auto out = invoke({"start_pattern_session", start("〜は〜です"), "submit_mechanical",
                     confirmed("私が学生です"), "submit_mechanical", confirmed("私は学生です"),
                     "session_step"});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]["kind"], "mechanical");
  EXPECT_EQ(out[0]["total"], 2);
  EXPECT_EQ(out[0]["candidates"].size(), 3u);
  EXPECT_EQ(out[1]["passed"], false);
  EXPECT_EQ(out[1]["step"]["done"], 0);
  EXPECT_EQ(out[2]["passed"], true);
  EXPECT_EQ(out[3]["kind"], "produce");
  EXPECT_EQ(out[3]["done"], 1);
  // last_at cannot be known beforehand and is read back from the store, so the comparison pins the
  // 2 and the 1.
  EXPECT_EQ(totals("N5 · 〜は〜です"),
            (tessoru_store::PracticeTotals{2, 1, totals("N5 · 〜は〜です").last_at}));

  // A second run restores the stored session at the same step; a silent answer counts nothing.
  const auto before = out[3];
  out = invoke({"session_step", "submit_production", confirmed("彼は先生です")});
  ASSERT_EQ(out.size(), 2u);
  // Equality of the whole step shows that nothing of it lived only in the first process.
  EXPECT_EQ(out[0], before);
  EXPECT_EQ(out[0]["kind"], "produce");
  EXPECT_EQ(out[0]["structure"], "〜は〜です");
  EXPECT_EQ(out[1]["hint"]["kind"], "good");
  EXPECT_EQ(out[1]["step"]["kind"], "done");

  // "practiced":false lets the answer pass and the session advance without adding to the totals.
  out =
      invoke({"start_pattern_session", start("〜ている"), "submit_mechanical",
              R"({"confirmed":"毎日走っています","practiced":false})", "practice_session_history"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]["passed"], true);
  EXPECT_EQ(totals("N5 · 〜ている").tries, 0);
  // The 〜ている session is still waiting for its production answer, so just the finished one is
  // listed.
  ASSERT_EQ(out[2].size(), 1u);
  EXPECT_EQ(out[2][0]["target"], "N5 · 〜は〜です");
  // History counts steps in its own way: this session ends as 1 of 1, although its first step
  // announced a total of 2.
  EXPECT_EQ(out[2][0]["completedSteps"], 1);
  EXPECT_EQ(out[2][0]["totalSteps"], 1);
}

TEST_F(PracticeInvoke, HistoryKeepsTwentyNewestFirst) {
  std::vector<std::string> args;
  for (int i = 1; i <= 21; ++i) {
    // Three commands with their arguments take one point from start to finished session.
    for (const auto& a : {std::string("start_pattern_session"), start("P" + std::to_string(i)),
                          std::string("submit_mechanical"), confirmed("私は学生です"),
                          std::string("submit_production"), confirmed("")}) {
      args.push_back(a);
    }
  }
  args.push_back("practice_session_history");
  auto out = invoke(args);
  // 21 sessions of three commands make 63 answers, and the history request is the 64th.
  ASSERT_EQ(out.size(), 64u);
  const auto& history = out.back();
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front()["target"], "N5 · P21");
  // P1, the oldest, has dropped out.
  EXPECT_EQ(history.back()["target"], "N5 · P2");
}

TEST_F(PracticeInvoke, BrokenStoredRecordIsReplacedByAValidOne) {
  // Any command would do: the run creates the data root and database that store() opens next.
  invoke({"app_version"});
  // The repeated "version" key makes the record unreadable to the session reader, though many JSON
  // parsers would accept it.
  ASSERT_TRUE(store()->set_pref("practice_sessions", R"({"version":1,"version":1})"));
  auto out = invoke({"practice_session_history", "start_pattern_session", start("〜ている"),
                     "submit_mechanical", confirmed("毎日走っています"), "submit_production",
                     confirmed("毎日走っている")});
  ASSERT_EQ(out.size(), 4u);
  // An unreadable record counts as an empty history and does not fail the command.
  EXPECT_EQ(out[0].dump(), "[]");
  EXPECT_EQ(out[3]["step"]["kind"], "done");
  const auto text = store()->get_pref("practice_sessions");
  ASSERT_TRUE(text);
  // Reads the stored text back with the core's own reader, which shows that finishing a session
  // replaced the broken record with a valid one: no active session, and the new one alone in the
  // history.
  auto record = tessoru_core::practice::read_practice_sessions(*text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, 1u);
  EXPECT_FALSE(record->active);
  ASSERT_EQ(record->history.size(), 1u);
  EXPECT_EQ(record->history[0].target, "N5 · 〜ている");
}

}  // namespace
