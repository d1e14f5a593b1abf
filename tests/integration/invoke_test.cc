/*
 * Runs the command driver as a separate process and checks its contract: how arguments are split
 * into commands, what each prints and which status the process exits with. A command name may be
 * followed by a JSON object, given inline or as @FILE, and each command answers with one OK or ERR
 * line in the order given. A failing command leaves the exit status at 0, while a malformed
 * command line gives 2 and no output. State passes between runs through the home directory, so
 * each test takes a fresh one and reuses it when it needs a second run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "integration/driver.h"

namespace {

using tessoru_test::fresh_home;
using tessoru_test::run_driver;

TEST(Invoke, RoutesEachCallAndPrintsOneLine) {
  const auto home = fresh_home("route");
  const auto run =
      run_driver(home, {
                           "Lookup",           "{}",
                           "lookup ",          "{}",
                           "analyze",          "{}",
                           "remove_vocab",     R"({"id":"5"})",
                           "remove_vocab",     R"({"id":5.5})",
                           "video_add_clip",   R"({"text":"a","atMs":-1,"title":"t","lang":"ja"})",
                           "lookup",           R"({"lemma":null,"lang":"ja"})",
                           "set_sync_enabled", R"({"enabled":true,"extra":[1,2]})",
                           "asr_state",        "remove_vocab",
                           R"({"id":424242})",
                       });
  EXPECT_EQ(run.exit_status, 0);
  // One line per call, ten in all. Names are matched exactly, so a capital letter or a trailing
  // space is an unknown command. Argument errors name the key and the expected type, the unknown
  // key "extra" is ignored, and removing an id that does not exist answers false, not an error.
  const std::vector<std::string> expected{
      "ERR Command Lookup not found",
      "ERR Command lookup  not found",
      "ERR invalid args `text` for command `analyze`: command analyze missing required key text",
      "ERR invalid args `id` for command `remove_vocab`: invalid type: string \"5\", expected i64",
      "ERR invalid args `id` for command `remove_vocab`: invalid type: floating point `5.5`, "
      "expected i64",
      "ERR invalid args `atMs` for command `video_add_clip`: invalid value: integer `-1`, expected "
      "u32",
      "ERR invalid args `lemma` for command `lookup`: invalid type: null, expected a string",
      "OK true",
      "OK false",
      "OK false",
  };
  EXPECT_EQ(run.lines, expected);
  // The state was built on the home directory's data root, with its database.
  EXPECT_TRUE(std::filesystem::exists(home / ".tessoru" / "tessoru.db"));
}

TEST(Invoke, PreferencesWrittenByOneRunAreSeenByTheNext) {
  const auto home = fresh_home("persist");
  // The answer is true for enabling and disabling alike, so it is not the new value of the
  // setting.
  ASSERT_EQ(run_driver(home, {"set_sync_enabled", R"({"enabled":true})"}).lines,
            std::vector<std::string>{"OK true"});
  // set_sync_enabled false then true again in one run, both answered in order.
  const auto run = run_driver(home, {"set_sync_enabled", R"({"enabled":false})", "set_sync_enabled",
                                     R"({"enabled":true})"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"OK true", "OK true"}));
}

TEST(Invoke, WaitsForTheLoaderAndRecordsItsEvents) {
  const auto home = fresh_home("events");
  const auto events = home / "events.jsonl";
  const auto run =
      run_driver(home, {"--wait-ready", "--events", events.string(), "onboarding_forced"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{"OK false"});
  std::ifstream in(events);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // With the asset server unreachable the asset step ends in an error report, and the loader
  // still announces the end of the asset step exactly once.
  ASSERT_FALSE(lines.empty());
  // Whole lines are compared, so this also fixes the key order and the null payload.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"event":"assets-ready","payload":null})"),
            1);
  // No event of another kind is expected in this run.
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with(R"({"event":"assets-)")) << line;
  }
}

TEST(Invoke, UsageErrorsExitWithTwo) {
  const auto home = fresh_home("usage");
  // In order: nothing to run, an option without its value, an unknown option, broken JSON, JSON
  // where a command name belongs, and an argument file that does not exist.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"--events"},
           {"--bogus", "asr_state"},
           {"asr_state", "{not json"},
           {"{}"},
           {"asr_state", "@" + (home / "missing.json").string()}}) {
    const auto run = run_driver(home, args);
    EXPECT_EQ(run.exit_status, 2) << (args.empty() ? "(no arguments)" : args[0]);
    // Even where asr_state itself is valid, it goes unanswered: the bad argument stops the run
    // before any output.
    EXPECT_TRUE(run.lines.empty());
  }
}

// An argument of "@FILE" is the file's content, however long: here a word list far beyond the
// system's limit on the length of a command line.
TEST(Invoke, AnArgumentCanComeFromAFile) {
  const auto home = fresh_home("file-args");
  std::string csv = "lemma,reading,gloss\n";
  for (int i = 0; i < 20'000; ++i) csv += "語" + std::to_string(i) + ",ご,词义词义词义\n";
  const auto args = home / "import.json";
  // A JSON string may not hold a raw newline, so each becomes a backslash and an n. The temporary
  // stream closes at the end of the statement, so the size is checked on the complete file.
  std::ofstream(args) << R"({"text":")" << std::regex_replace(csv, std::regex("\n"), "\\n")
                      << R"(","format":"csv","lang":"ja"})";
  // Each row has 27 bytes besides its number, so 20,000 rows exceed 540,000 bytes, about twice
  // this bound.
  ASSERT_GT(std::filesystem::file_size(args), 256u * 1024u);
  const auto bad = home / "bad.json";
  std::ofstream(bad) << "{not json";
  const auto run = run_driver(home, {"import_vocab", "@" + args.string()});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{R"(OK {"added":20000,"updated":0,"skipped":0})"});
  // Broken JSON from a file is a usage error, just as it is inline.
  EXPECT_EQ(run_driver(home, {"asr_state", "@" + bad.string()}).exit_status, 2);
}

}  // namespace
