// The saved-word, today and statistics commands through the command driver on a fresh home.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accent/accent_db.h"
#include "fixtures/mini_unidic.h"
#include "integration/driver.h"

namespace fs = std::filesystem;
using tessoru_test::fresh_home;
using tessoru_test::ok_json;
using tessoru_test::run_driver;

namespace {

// Sends reading and gloss as empty strings, not absent keys, when the caller leaves them out. The
// second add of 猫 below relies on this to merge blank fields into a filled entry.
std::string add(const std::string& lemma, const std::string& reading = "",
                const std::string& gloss = "") {
  return nlohmann::json{{"lemma", lemma}, {"reading", reading}, {"lang", "ja"}, {"gloss", gloss}}
      .dump();
}

TEST(VocabInvoke, SaveMergePreviewGradeAndCount) {
  // Both driver runs in this test share this home, so the second one can only see what the first
  // one stored there.
  const auto home = fresh_home("vocab-grade");
  // clang-format off
  const auto run = run_driver(home, {
      "add_vocab", add("猫", "ねこ", "cat"),
      "add_vocab", add("猫"),
      "review_preview", R"({"id":1})",
      "grade_vocab", R"({"id":1,"rating":"Good"})",
      "grade_vocab", R"({"id":1,"rating":"good"})",
      "stats", R"({"lang":"ja"})",
      "vocab_id_for", R"({"lemma":" 猫 ","lang":"ja"})",
      "vocab_id_for", R"({"lemma":"猫","lang":"en"})",
  });
  // clang-format on
  EXPECT_EQ(run.exit_status, 0);
  // Each command and its argument answer with one line, so eight pairs give eight. ASSERT stops
  // here on a mismatch, before the indexes below could run past the end.
  ASSERT_EQ(run.lines.size(), 8u);
  EXPECT_EQ(run.lines[0], "OK 1");
  // Adding the same lemma again returns the existing id 1 and makes no second row.
  EXPECT_EQ(run.lines[1], "OK 1");
  // Asked before any grading, so these are the four intervals of a new card. The third, 2 days, is
  // the one the good grade produces: dueIn is 2 at the end of the test.
  EXPECT_EQ(run.lines[2], R"(OK [{"unit":"min","n":10},{"unit":"day","n":1},{"unit":"day","n":2},)"
                          R"({"unit":"day","n":4}])");
  // Ratings are matched case-sensitively. The refused "Good" must also leave no trace, which is
  // why recallTry and reps are both 1, not 2, after the two grade commands.
  EXPECT_EQ(run.lines[3], "OK false");
  EXPECT_EQ(run.lines[4], "OK true");
  const auto stats = ok_json(run.lines[5]);
  EXPECT_EQ(stats["recallTry"], 1);
  EXPECT_EQ(stats["recallOk"], 1);
  // A percentage: 1 success out of 1 try gives 100.
  EXPECT_EQ(stats["recallRate"], 100);
  EXPECT_EQ(stats["learningCount"], 1);
  EXPECT_EQ(stats["dueToday"], 0);  // graded good: due in 2 days
  EXPECT_EQ(stats["dueWeek"], 1);
  // The lemma was sent with a space on both sides and still matches, while the next lookup shows
  // that the language must match too.
  EXPECT_EQ(run.lines[6], "OK 1");
  EXPECT_EQ(run.lines[7], "OK null");

  // The merge kept the first reading and gloss; the next run sees the graded card.
  const auto next = run_driver(home, {"list_vocab", R"({"lang":"ja"})"});
  ASSERT_EQ(next.lines.size(), 1u);
  const auto rows = ok_json(next.lines[0]);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["reading"], "ねこ");
  EXPECT_EQ(rows[0]["gloss"], "cat");
  EXPECT_EQ(rows[0]["reps"], 1);
  EXPECT_EQ(rows[0]["dueIn"], 2);
}

TEST(VocabInvoke, TodayHonoursTheDailyLimit) {
  const auto home = fresh_home("vocab-today");
  std::vector<std::string> args;
  for (int i = 1; i <= 12; ++i) {
    args.push_back("add_vocab");
    args.push_back(add("語" + std::to_string(i)));
  }
  // The forms "+5" and " 5 " both act as 5, while "5.0" and "0" both leave all 12 cards listed.
  for (const char* limit : {"+5", "5.0", " 5 ", "0"}) {
    args.push_back("set_pref");
    args.push_back(nlohmann::json{{"key", "daily_review_limit"}, {"value", limit}}.dump());
    args.push_back("today");
    args.push_back(R"({"lang":"ja"})");
  }
  const auto run = run_driver(home, args);
  ASSERT_EQ(run.lines.size(), 20u);
  const struct {
    std::size_t line;
    std::size_t rows;
  } expected[] = {{13, 5}, {15, 12}, {17, 5}, {19, 12}};
  for (const auto& e : expected) {
    const auto today = ok_json(run.lines[e.line]);
    // The message printed on failure is the line before, the reply to the set_pref that this
    // result depends on.
    EXPECT_EQ(today["due"].size(), e.rows) << run.lines[e.line - 1];
    // The total ignores the limit, whereas newCount follows the rows handed out: with a limit of 5
    // they are 12 and 5.
    EXPECT_EQ(today["dueTotal"], 12);
    EXPECT_EQ(today["newCount"], e.rows);
    EXPECT_EQ(today["reviewCount"], 0);
    EXPECT_EQ(today["doneToday"], 0);
  }
  // Oldest first: due today, then by id.
  EXPECT_EQ(ok_json(run.lines[13])["due"][0]["term"], "語1");
}

TEST(VocabInvoke, ListRowsWithTheDictionariesLoaded) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian UniDic is not installed";
  const auto home = fresh_home("vocab-list");
  const auto dict = home / "dicts";
  fs::create_directories(dict);
  tessoru_test::make_db(dict / "accent.db",
                        "CREATE TABLE accent (surface TEXT, reading TEXT, accent INTEGER);"
                        "INSERT INTO accent VALUES ('猫','ねこ',1),('食べる','たべる',2);");
  // A form leads to an entry through seq, and the zh table below uses the same seq. Only seq 1 has
  // a Chinese gloss, so 猫 gets a zh value and 食べる does not.
  tessoru_test::make_db(
      dict / "jmdict.db",
      "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT,"
      " brief TEXT, senses TEXT);"
      "CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);"
      "INSERT INTO entry VALUES (1,'ねこ',1,'名词','cat','cat'),"
      "(2,'たべる',1,'一段动词','to eat','to eat');"
      "INSERT INTO form VALUES ('猫',1),('食べる',2);");
  // No variable names this file, as TESSORU_DICT_ZH is unset below. It lies next to jmdict.db, and
  // the zh check on the first row needs it to be found.
  tessoru_test::make_db(dict / "zh-ja.db",
                        "CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL);"
                        "INSERT INTO zh VALUES (1,'猫',3);");
  ::setenv("TESSORU_UNIDIC", tessoru_test::debian_unidic_dir().c_str(), 1);
  ::setenv("TESSORU_ACCENT", (dict / "accent.db").c_str(), 1);
  ::setenv("TESSORU_DICT", (dict / "jmdict.db").c_str(), 1);
  ::unsetenv("TESSORU_DICT_ZH");
  // clang-format off
  const auto run = run_driver(home, {
      "--wait-ready",
      "add_vocab", add("今日はいい天気ですね。"),
      "add_vocab", R"({"lemma":"食べる","reading":"たべる","lang":"ja","gloss":"","sourceId":null})",
      "add_vocab", add("猫", "ネコ", "cat"),
      "set_vocab_tags", R"({"id":2,"tags":"动词, N5,,"})",
      "list_vocab", R"({"lang":"ja"})",
  });
  // clang-format on
  ::unsetenv("TESSORU_UNIDIC");
  ::unsetenv("TESSORU_ACCENT");
  ::unsetenv("TESSORU_DICT");
  // The variables are cleared before this point because a failing ASSERT leaves the test at once,
  // and later tests in this process would inherit them.
  ASSERT_EQ(run.lines.size(), 5u);
  const auto rows = ok_json(run.lines[4]);
  ASSERT_EQ(rows.size(), 3u);

  // Newest first, keys in their fixed order; zh only where the gloss database has one.
  const std::vector<std::string> keys{"id",     "term",    "reading",  "gloss", "status",
                                      "reps",   "dueIn",   "mastery",  "kind",  "pos",
                                      "accent", "example", "sourceId", "tags",  "learning"};
  // Collects keys in stored order, which ordered_json preserves, so comparing the vectors checks
  // the order as well as the names.
  const auto keys_of = [](const nlohmann::ordered_json& row) {
    std::vector<std::string> out;
    for (const auto& [k, v] : row.items()) out.push_back(k);
    return out;
  };
  auto with_zh = keys;
  with_zh.push_back("zh");
  EXPECT_EQ(keys_of(rows[0]), with_zh);
  // Ids follow the order of adding: the sentence is 1, 食べる 2 and 猫 3. Newest first therefore puts
  // id 3 in row 0, and the tags set on id 2 show up in row 1.
  EXPECT_EQ(rows[0]["term"], "猫");
  EXPECT_EQ(rows[0]["pos"], "noun");
  EXPECT_EQ(rows[0]["accent"], 1);  // the katakana reading folded to hiragana
  EXPECT_EQ(rows[0]["zh"], "猫");
  EXPECT_EQ(rows[0]["kind"], "word");

  EXPECT_EQ(keys_of(rows[1]), keys);  // no gloss: no zh key at all
  EXPECT_EQ(rows[1]["pos"], "verb");
  EXPECT_EQ(rows[1]["accent"], 2);
  EXPECT_EQ(rows[1]["example"], "");
  EXPECT_EQ(rows[1]["sourceId"], nullptr);
  // The input "动词, N5,," is split at commas, the space before N5 is trimmed and the two empty
  // pieces are dropped.
  EXPECT_EQ(rows[1]["tags"], nlohmann::ordered_json::array({"动词", "N5"}));

  EXPECT_EQ(keys_of(rows[2]), keys);
  EXPECT_EQ(rows[2]["kind"], "sentence");
  EXPECT_EQ(rows[2]["accent"], nullptr);
  // This add omitted sourceId and the one for 食べる sent null; both are listed as an explicit null,
  // with the key present.
  EXPECT_EQ(rows[2]["sourceId"], nullptr);
  EXPECT_EQ(rows[2]["status"], "new");
}

TEST(VocabInvoke, WithoutAStoreEveryCommandAnswersItsPlaceholder) {
  const auto home = fresh_home("vocab-nostore");
  // A directory takes the place of the database file, so SQLite cannot open it and the driver has
  // to run without a store.
  fs::create_directories(home / ".tessoru" / "tessoru.db");
  // clang-format off
  const auto run = run_driver(home, {
      "add_vocab", add("猫", "ねこ", "cat"),
      "edit_vocab", R"({"id":1,"lemma":"猫","reading":"","gloss":""})",
      "remove_vocab", R"({"id":1})",
      "set_vocab_tags", R"({"id":1,"tags":"a"})",
      "set_vocab_learning", R"({"id":1,"learning":false})",
      "vocab_id_for", R"({"lemma":"猫","lang":"ja"})",
      "list_vocab", R"({"lang":"ja"})",
      "due_vocab", R"({"lang":"ja"})",
      "today", R"({"lang":"ja"})",
      "stats", R"({"lang":"ja"})",
      "grade_vocab", R"({"id":1,"rating":"good"})",
      "review_preview", R"({"id":1})",
  });
  // clang-format on
  EXPECT_EQ(run.exit_status, 0);
  // One reply per command, in the order given. With no tries recorded recallRate is -1, which
  // keeps it distinct from a real rate of 0.
  const std::vector<std::string> expected{
      "OK null",
      "OK false",
      "OK false",
      "OK false",
      "OK false",
      "OK null",
      "OK []",
      "OK []",
      R"(OK {"due":[],"reviewCount":0,"newCount":0,"doneToday":0,"dueTotal":0})",
      R"(OK {"streak":0,"todaySpeak":0,"weekSpeak":0,"newCount":0,"learningCount":0,)"
      R"("knownCount":0,"dueToday":0,"dueWeek":0,"dueTotal":0,)"
      R"("activity14":[0,0,0,0,0,0,0,0,0,0,0,0,0,0],"recallRate":-1,"recallOk":0,"recallTry":0})",
      "OK false",
      "OK null",
  };
  // Comparing whole vectors checks the number of replies and their exact text, including JSON key
  // order.
  EXPECT_EQ(run.lines, expected);
}

}  // namespace
