/*
 * Drives the import, export, backup, restore and erase commands through the command driver and
 * compares its answer lines with the files it writes. Each test keeps one home folder over several
 * driver runs, so what a run saved is there for the next, and later checks depend on earlier runs.
 * The path for a file export comes from an environment variable that stands in for the save dialog
 * and must be set before the run. Backups are taken from an answer line, decoded and passed back
 * in as command arguments.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/mini_unidic.h"
#include "integration/driver.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::fresh_home;
using tessoru_test::run_driver;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The driver's save dialog answers with this path, or "cancel".
void dialog_answers(const std::string& answer) {
  ::setenv("TESSORU_TEST_DIALOG", answer.c_str(), 1);
}

// Dumping escapes quotes and line breaks, so a CSV text of several lines travels as one valid JSON
// argument.
std::string json_arg(const nlohmann::json& j) {
  return j.dump();
}

TEST(BackupIo, ImportThenExportToAFileAndBack) {
  const auto home = fresh_home("backup-io");
  const fs::path csv = home / "words.csv";
  dialog_answers(csv.string());
  // The second 食べる row repeats a lemma from the same text and is skipped, hence added 1 and
  // skipped 1. In the other import the line break sits inside quotes, so 猫 is one record and not
  // two.
  auto run = run_driver(
      home,
      {"import_vocab",
       json_arg({{"text", "食べる,たべる,吃,eat\n食べる,x,y"}, {"format", "auto"}, {"lang", "ja"}}),
       "import_vocab",
       json_arg({{"text", "猫,ねこ,\"cat\nfeline\""}, {"format", "csv"}, {"lang", "ja"}}),
       "export_to_file", R"({"kind":"csv","lang":"ja"})"});
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0], R"(OK {"added":1,"updated":0,"skipped":1})");
  EXPECT_EQ(run.lines[1], R"(OK {"added":1,"updated":0,"skipped":0})");
  EXPECT_EQ(run.lines[2], "OK " + nlohmann::json(csv.string()).dump());
  const std::string text = read_file(csv);
  // The two meaning columns 吃 and eat come out joined in one gloss, and the gloss with a line
  // break is quoted again. 猫 stands before 食べる although it was imported second.
  EXPECT_EQ(text, "lemma,reading,gloss\n猫,ねこ,\"cat\nfeline\"\n食べる,たべる,吃 · eat\n");

  // The file imports back to the same words, and the backup of both runs is the same.
  run = run_driver(home, {"export_learning_backup", "{}", "import_vocab",
                          json_arg({{"text", text}, {"format", "csv"}, {"lang", "ja"}}),
                          "export_learning_backup", "{}"});
  ASSERT_EQ(run.lines.size(), 3u);
  // Three records go in, but the header is not taken for a word, so the counts add up to the two
  // known words, both updated.
  EXPECT_EQ(run.lines[1], R"(OK {"added":0,"updated":2,"skipped":0})");
  ASSERT_TRUE(run.lines[0].starts_with("OK "));
  // The answer is "OK " followed by a JSON string that itself holds JSON text. substr(3) cuts the
  // prefix and parse undoes the outer layer; the inner one remains, so the line break in the gloss
  // still shows as backslash and n.
  const auto backup = nlohmann::json::parse(run.lines[0].substr(3)).get<std::string>();
  EXPECT_NE(backup.find("\"gloss\": \"cat\\nfeline\""), std::string::npos) << backup;

  // The backup file holds exactly the text the command answers.
  const fs::path saved = home / "backup.json";
  dialog_answers(saved.string());
  run = run_driver(home, {"export_to_file", R"({"kind":"backup","lang":"en"})"});
  ASSERT_EQ(run.lines.size(), 1u);
  // The text on the left was saved after the re-import and the one on the right was taken before
  // it, so equality also shows that the import changed nothing in the backup. The "en" in the
  // request does not narrow it: the words are Japanese.
  EXPECT_EQ(read_file(saved), backup);
}

TEST(BackupIo, ExportRefusalsAndCancel) {
  const auto home = fresh_home("backup-refuse");
  const fs::path target = home / "never.txt";
  dialog_answers(target.string());
  // Three exports to the same path on an empty word list: txt is refused as empty, an unknown kind
  // is refused by name, and tsv succeeds with just its header. The content checked below therefore
  // comes from the third.
  auto run = run_driver(home, {"export_to_file", R"({"kind":"txt","lang":"ja"})", "export_to_file",
                               R"({"kind":"../../escape","lang":"ja"})", "export_to_file",
                               R"({"kind":"tsv","lang":"ja"})"});
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"ERR 单词本为空", "ERR 对话框异常: unsupported export kind",
                                      "OK " + nlohmann::json(target.string()).dump()}));
  EXPECT_EQ(read_file(target), "lemma\treading\tgloss\n");

  // The tsv export left this file behind. It has to go first, or the check after the cancelled
  // dialog would find it.
  fs::remove(target);
  dialog_answers("cancel");
  run = run_driver(home, {"export_to_file", R"({"kind":"json","lang":"ja"})"});
  // Cancelling is an ordinary answer, null in place of a path, and not an error.
  EXPECT_EQ(run.lines, std::vector<std::string>{"OK null"});
  EXPECT_FALSE(fs::exists(target));

  // The parent folder is missing, so opening the file fails and the system's reason must reach the
  // answer.
  dialog_answers((home / "no-such-dir" / "x.json").string());
  run = run_driver(home, {"export_to_file", R"({"kind":"json","lang":"ja"})"});
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], "ERR 写入失败: No such file or directory");
}

TEST(BackupIo, RestoreAndErase) {
  const auto home = fresh_home("backup-erase");
  auto run =
      run_driver(home, {"import_vocab", R"({"text":"猫,ねこ,cat","format":"auto","lang":"ja"})",
                        "set_pref", R"({"key":"lookup_history","value":"猫"})", "set_pref",
                        R"({"key":"jlpt_level","value":"N3"})", "export_learning_backup", "{}"});
  ASSERT_EQ(run.lines.size(), 4u);
  const std::string backup = nlohmann::json::parse(run.lines[3].substr(3)).get<std::string>();
  std::string v2 = backup;
  // 18 is the length of the searched text: 15 for the quoted key, then colon, space and digit. If
  // the backup were laid out differently, find would give npos and replace would throw.
  v2.replace(v2.find("\"schemaVersion\": 1"), 18, "\"schemaVersion\": 2");

  // The order matters: the refused restore comes first, then the erase, then the reads. The erase
  // takes the words and the lookup history but keeps the jlpt_level preference. Unlike the export
  // to a file, export_vocab answers an empty list with an empty string.
  run = run_driver(home, {"import_learning_backup", json_arg({{"text", v2}}), "forget_all", "{}",
                          "export_vocab", R"({"format":"txt","lang":"ja"})", "get_pref",
                          R"({"key":"lookup_history"})", "get_pref", R"({"key":"jlpt_level"})"});
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"ERR 恢复学习数据失败: unsupported backup schema 2",
                                      "OK null", "OK \"\"", "OK null", "OK \"N3\""}));
  // The erase emptied the log file of this very run, which stays in place for its later lines.
  const fs::path log = home / ".tessoru" / "logs" / "startup.log";
  ASSERT_TRUE(fs::exists(log));
  std::ifstream in(log);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept.find("==== 启动"), std::string::npos) << kept;

  // Restoring the unchanged backup into the erased home brings back both the word and the lookup
  // history.
  run = run_driver(home,
                   {"import_learning_backup", json_arg({{"text", backup}}), "export_vocab",
                    R"({"format":"txt","lang":"ja"})", "get_pref", R"({"key":"lookup_history"})"});
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"OK null", "OK \"猫\\tねこ\\tcat\"", "OK \"猫\""}));
}

TEST(BackupIo, ImportBringsBackTheActivePracticeSession) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian UniDic is not installed";
  const auto home = fresh_home("backup-session");
  sqlite3* db = nullptr;
  // One grammar row is enough. Its level and point must equal those in start_pattern_session
  // below, and the example is the sentence submitted as confirmed.
  ASSERT_EQ(sqlite3_open((home / "grammar.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE grammar (level TEXT, point TEXT, meaning TEXT, usage TEXT, "
                         "example TEXT); INSERT INTO grammar VALUES ('N5','〜は〜です','表示判断',"
                         "'名词+は','私は学生です')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ::setenv("TESSORU_UNIDIC", tessoru_test::debian_unidic_dir().c_str(), 1);
  ::setenv("TESSORU_GRAMMAR", (home / "grammar.db").c_str(), 1);

  auto run = run_driver(home, {"--wait-ready", "start_pattern_session",
                               R"({"level":"N5","point":"〜は〜です","sentence":""})",
                               "submit_mechanical", R"({"confirmed":"私は学生です"})",
                               "session_step", "{}", "export_learning_backup", "{}"});
  // --wait-ready is an option and yields no answer line, so four commands give four lines and
  // index 2 is session_step.
  ASSERT_EQ(run.lines.size(), 4u);
  const std::string step = run.lines[2];
  EXPECT_NE(step.find("\"produce\""), std::string::npos) << step;
  const std::string backup = nlohmann::json::parse(run.lines[3].substr(3)).get<std::string>();

  // Abandons the session, reads the step, restores the backup and reads it again. The middle
  // reading must differ from the saved step, otherwise the last comparison would also pass if the
  // restore did nothing.
  run = run_driver(home,
                   {"--wait-ready", "abandon_session", "{}", "session_step", "{}",
                    "import_learning_backup", json_arg({{"text", backup}}), "session_step", "{}"});
  ::unsetenv("TESSORU_UNIDIC");
  ::unsetenv("TESSORU_GRAMMAR");
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_NE(run.lines[1], step);
  EXPECT_EQ(run.lines[2], "OK null");
  EXPECT_EQ(run.lines[3], step);
}

}  // namespace
