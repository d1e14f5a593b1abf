// Analysis, look-up, grammar points and the reading repair through the command driver, with
// Debian's UniDic and dictionaries generated here.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/mini_unidic.h"
#include "integration/driver.h"
#include "jmdict/dict_fixtures.h"
#include "store/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessoru_test::shell_quote;

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, so a missing log
// fails the caller's search instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DriverOutput {
  std::vector<std::string> lines;
  std::string err;
};

// Each invoke starts a new process, so whatever one run leaves for the next lies in files under
// home_. A test writes the dictionaries it wants into dicts_ before the run that reads them; one
// it leaves out is a missing file at the path named in env_.
class Dictionaries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
    home_ =
        tessoru_test::fresh_home(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dicts_ = home_ / "dicts";
    fs::create_directories(dicts_);
    env_ = {{"TESSORU_ASSETS_BASE", "http://127.0.0.1:9"},
            {"TESSORU_UNIDIC", tessoru_test::debian_unidic_dir().string()},
            {"TESSORU_DICT", (dicts_ / "jmdict.db").string()},
            {"TESSORU_GRAMMAR", (dicts_ / "grammar.db").string()},
            {"TESSORU_ACCENT", (dicts_ / "accent.db").string()}};
  }
  void TearDown() override {
    // A skip in SetUp still leads here, with home_ never assigned.
    if (!home_.empty()) fs::remove_all(home_);
  }

  // Runs the driver with the test's variables; answers its output lines and standard error.
  DriverOutput invoke(const std::vector<std::string>& args) {
    // env applies -u before the assignments, so a value inherited from the caller's shell is
    // dropped while a test can still set the variable through env_.
    std::string cmd = "env -u TESSORU_DICT_ZH HOME=" + shell_quote(home_.string());
    for (const auto& [k, v] : env_) cmd += " " + k + "=" + shell_quote(v);
    cmd += " " + shell_quote(tessoru_test::driver_path().string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    // popen hands back one stream, so standard error goes to a file, read once pclose has waited
    // for the process to end.
    cmd += " 2>" + shell_quote((home_ / "stderr").string());
    DriverOutput run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    std::size_t start = 0;
    // A final newline adds no empty entry: "OK 1\nOK 0\n" is 10 bytes, start reaches 10 after the
    // second line and the loop ends with two lines.
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      run.lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    run.err = read_file(home_ / "stderr");
    return run;
  }

  // The answer JSON of an "OK" line.
  static json ok(const std::string& line) {
    EXPECT_TRUE(line.starts_with("OK ")) << line;
    // Any other prefix gives null, so an ERR line is reported by the expectation and not as a
    // parse exception.
    return line.starts_with("OK ") ? json::parse(line.substr(3)) : json();
  }

  // Opens the driver's database from the test process. The directory is made first because a test
  // may fill the store before any driver run. The caller owns the result; used as a temporary, it
  // is destroyed at the end of the statement, ahead of the next run.
  std::unique_ptr<tessoru_store::SqliteStore> open_store() {
    fs::create_directories(home_ / ".tessoru");
    auto store = tessoru_store::SqliteStore::open(home_ / ".tessoru" / "tessoru.db");
    EXPECT_TRUE(store.has_value());
    return store ? std::move(*store) : nullptr;
  }

  fs::path home_, dicts_;
  std::vector<std::pair<std::string, std::string>> env_;
};

TEST_F(Dictionaries, AnalyzeGivesWordUnits) {
  tessoru_test::write_jmdict(dicts_ / "jmdict.db", {});
  const auto run = invoke({"--wait-ready", "analyze", R"({"text":"食べている","lang":"ja"})",
                           "analyze", R"({"text":"は","lang":"ja"})", "analyze",
                           R"({"text":"三つ","lang":"ja"})", "ja_status"});
  ASSERT_EQ(run.lines.size(), 4u) << run.err;
  const json eating = ok(run.lines[0]);
  ASSERT_EQ(eating.size(), 1u) << eating;
  EXPECT_EQ(eating[0]["surface"], "食べている");
  EXPECT_EQ(eating[0]["lemma"], "食べる");
  EXPECT_EQ(eating[0]["status"], "new");
  EXPECT_EQ(eating[0]["suggest"], true);
  EXPECT_TRUE(eating[0]["accent"].is_null());
  // One unit covers the three tokens 食べ, て and いる, and its lemma is that of the verb in front.
  ASSERT_EQ(eating[0]["parts"].size(), 3u);
  EXPECT_EQ(eating[0]["parts"][2]["surface"], "いる");

  const json wa = ok(run.lines[1]);
  ASSERT_EQ(wa.size(), 1u);
  EXPECT_EQ(wa[0]["status"], "particle");
  EXPECT_EQ(wa[0]["suggest"], false);
  EXPECT_FALSE(wa[0].contains("parts"));

  const json three = ok(run.lines[2]);
  ASSERT_FALSE(three.empty());
  EXPECT_EQ(three[0]["pos"], "noun") << three;
  EXPECT_EQ(three[0]["suggest"], false) << three;  // a numeral

  const json status = ok(run.lines[3]);
  EXPECT_EQ(status["state"], "ready");
  EXPECT_EQ(status["unidic"], tessoru_test::debian_unidic_dir().string());
}

TEST_F(Dictionaries, LookupIsLoadingBeforeTheLoaderTriedTheDictionary) {
  // An asset server that holds its answer until the look-up has been answered keeps the loader
  // in its first step, however long the process takes to start.
  std::promise<void> release;
  // The handler is stored in a copyable function object and may run for several requests; a plain
  // std::future could be neither copied into it nor waited on repeatedly.
  std::shared_future<void> released = release.get_future().share();
  httplib::Server slow;
  slow.Get(".*", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.status = 404;
  });
  const int port = slow.bind_to_any_port("127.0.0.1");
  // Checked before the thread exists: returning past a joinable std::thread would terminate the
  // process.
  ASSERT_GT(port, 0);
  std::thread server([&] { slow.listen_after_bind(); });
  for (auto& [k, v] : env_)
    if (k == "TESSORU_ASSETS_BASE") v = "http://127.0.0.1:" + std::to_string(port);
  env_.push_back({"TESSORU_DICT_ZH", ""});
  // The word is in the dictionary, so an answer without entries comes from the loader's state and
  // not from a failed search.
  tessoru_test::write_jmdict(dicts_ / "jmdict.db",
                             {{1, "ねこ", true, "名词", "cat", "cat", {"猫"}}});
  // No --wait-ready here: the driver would wait for the loader, the loader for the server, and the
  // server for the release that follows this call.
  const auto run = invoke({"lookup", R"({"lemma":"猫","lang":"ja"})"});
  // Released before stop and join, since a handler still waiting would keep the server thread from
  // ending.
  release.set_value();
  slow.stop();
  server.join();
  EXPECT_EQ(run.lines, std::vector<std::string>{R"(OK {"status":"loading","entries":[]})"})
      << run.err;
}

TEST_F(Dictionaries, LookupIsUnavailableWithoutTheDatabaseAndReadyWithIt) {
  const std::string args = R"({"lemma":"猫","reading":"ネコ","pos":"noun","lang":"ja"})";
  auto run = invoke({"--wait-ready", "lookup", args});
  EXPECT_EQ(run.lines, std::vector<std::string>{R"(OK {"status":"unavailable","entries":[]})"});
  EXPECT_NE(run.err.find("[tessoru] 无词典(" + (dicts_ / "jmdict.db").string() + "),lookup 退占位"),
            std::string::npos)
      << run.err;

  // Both entries are written 猫 and differ in reading and in the common flag. The newline in
  // "cat\nfeline" separates two senses, and the katakana ネコ of the request has to find the
  // hiragana ねこ.
  tessoru_test::write_jmdict(dicts_ / "jmdict.db",
                             {{1, "ねこ", true, "名词", "cat", "cat\nfeline", {"猫", "ねこ"}},
                              {2, "ねこま", false, "名词", "old cat", "old cat", {"猫"}}});
  // No variable names this file; the driver finds it beside jmdict.db. Its row belongs to entry 2,
  // so the first entry is expected without a zh key.
  tessoru_test::write_zh(dicts_ / "zh-ja.db", {{2, "老猫", 2}});
  run = invoke({"--wait-ready", "lookup", args});
  EXPECT_EQ(
      run.lines,
      std::vector<std::string>{
          R"(OK {"status":"ready","entries":[)"
          R"({"readings":["ねこ"],"pos":"名词","brief":"cat","senses":["cat","feline"],"common":true},)"
          R"({"readings":["ねこま"],"pos":"名词","brief":"old cat","senses":["old cat"],"common":false,"zh":"老猫"}]})"})
      << run.err;
}

// Patterns made from the sentence's own tokens: 2-token spans that can start a match.
std::vector<std::string> patterns_for(const json& tokens) {
  std::vector<std::string> out;
  const auto pos = [&](std::size_t i) { return tokens[i]["pos"].get<std::string>(); };
  const auto inflecting = [](const std::string& p) {
    return p == "verb" || p == "adj" || p == "aux";
  };
  // Starts at 1 because each candidate looks at the token before it; fewer than three tokens give
  // no patterns.
  for (std::size_t i = 1; i + 1 < tokens.size();) {
    // A verb or adjective may start a span only after another inflecting token, and an auxiliary
    // only when no auxiliary precedes it.
    const std::string p = pos(i), before = pos(i - 1);
    const bool starts =
        !((p == "verb" || p == "adj") && !inflecting(before)) && !(p == "aux" && before == "aux");
    const std::string joined =
        tokens[i]["surface"].get<std::string>() + tokens[i + 1]["surface"].get<std::string>();
    // size() counts bytes: 9 is three kana or kanji in UTF-8. は with 毎日 makes 3 + 6 = 9 and
    // passes; two single kana make 6 and do not.
    const bool usable = pos(i + 1) != "symbol" && p != "symbol" &&
                        joined.find("、") == std::string::npos && joined.size() >= 9;
    if (starts && usable) {
      out.push_back("〜" + joined);
      // Skipping both tokens keeps the spans from overlapping, so every pattern has its own place
      // in the sentence, in sentence order.
      i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

TEST_F(Dictionaries, GrammarInFollowsTheLearnerLevelAndStopsAtSix) {
  const std::string sentence =
      "私は毎日学校で日本語を勉強していますが友達と一緒に図書館へ行って本を読むのが好きです";
  tessoru_test::write_jmdict(dicts_ / "jmdict.db", {});
  // The patterns come from the driver's own tokens, so they fit whichever UniDic is installed.
  const auto tokens =
      invoke({"--wait-ready", "tokenize", json{{"text", sentence}, {"lang", "ja"}}.dump()});
  ASSERT_EQ(tokens.lines.size(), 1u);
  const auto patterns = patterns_for(ok(tokens.lines[0]));
  // Eight leaves more than six candidates in both runs: eight in the first, seven once the N5
  // point is gone.
  ASSERT_GE(patterns.size(), 8u) << tokens.lines[0];

  // Point 0 is N5, the rest N4.
  std::vector<tessoru_test::GrammarRow> rows;
  for (std::size_t i = 0; i < patterns.size(); ++i)
    rows.push_back({i == 0 ? "N5" : "N4", patterns[i], "意思" + std::to_string(i), "用法", ""});
  tessoru_test::write_grammar(dicts_ / "grammar.db", rows);

  const std::string args = json{{"text", sentence}}.dump();
  const auto points = [&](const std::string& line) {
    std::vector<std::string> out;
    for (const auto& hit : ok(line)) out.push_back(hit["point"]);
    return out;
  };
  // With no level stored, the N5 and N4 points both count, and the first six in sentence order are
  // given.
  auto run = invoke({"--wait-ready", "grammar_in", args});
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  EXPECT_EQ(points(run.lines[0]), std::vector<std::string>(patterns.begin(), patterns.begin() + 6));

  // At N3 the N5 point drops out while the N4 points stay, so the window of six moves on by one,
  // to patterns 1 to 6.
  open_store()->set_pref("jlpt_level", "N3");
  run = invoke({"--wait-ready", "grammar_in", args});
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  EXPECT_EQ(points(run.lines[0]),
            std::vector<std::string>(patterns.begin() + 1, patterns.begin() + 7));
}

TEST_F(Dictionaries, RepairFixesAnInflectedReadingOnce) {
  tessoru_test::write_jmdict(dicts_ / "jmdict.db", {});
  {
    // The scope ends the test's own store before the driver opens the same database.
    auto store = open_store();
    tessoru_core::vocab::NewVocab w;
    w.lemma = "暑い";
    w.reading = "あつく";
    ASSERT_TRUE(store->add(w, 100));
  }
  // The same command twice in one process: the first call corrects one word, the second finds
  // nothing left to correct.
  const auto run = invoke({"--wait-ready", "repair_vocab_readings", "repair_vocab_readings"});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"OK 1", "OK 0"})) << run.err;
  EXPECT_NE(run.err.find("[tessoru] 修读音:暑い 「あつく」→「あつい」\n"), std::string::npos)
      << run.err;
  // The word's own line is looked for on standard error, the closing count in the log file.
  const std::string log = read_file(home_ / ".tessoru" / "logs" / "startup.log");
  EXPECT_NE(log.find("[tessoru] 词表读音修复完成:1 条"), std::string::npos) << log;
  EXPECT_EQ(open_store()->all(tessoru_core::lang::Lang::ja).at(0).reading, "あつい");
  // A new process also finds nothing, so the corrected reading was stored and not just held in
  // memory.
  EXPECT_EQ(invoke({"--wait-ready", "repair_vocab_readings"}).lines,
            std::vector<std::string>{"OK 0"});
}

}  // namespace
