// The dictionaries that tessoru-dicts builds from Debian's EDICT and UniDic, placed where a fresh
// home's asset folder keeps them, answering through the command driver.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures/build_dirs.h"
#include "fixtures/mini_unidic.h"
#include "integration/driver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tessoru_test::ok_json;
using tessoru_test::shell_quote;

constexpr const char* kEdict = "/usr/share/edict/edict";
constexpr const char* kLexicon = "/usr/share/mecab/dic/unidic/lex_3_1.csv";

// The databases are built once per build of the tool into the build tree (under a lock, since
// tests run in parallel) and linked into each test's fresh home.
fs::path built_dicts() {
  const fs::path tool = tessoru_test::binary_dir() / "bin" / "tessoru-dicts";
  const fs::path dir = tessoru_test::binary_dir() / "test-data" / "debian-dicts";
  fs::create_directories(dir);
  const std::string cmd = "flock " + shell_quote((dir / ".lock").string()) + " sh -c " +
                          shell_quote("if [ ! -f accent.db ] || [ " + shell_quote(tool.string()) +
                                      " -nt accent.db ]; then " + shell_quote(tool.string()) +
                                      " build --force --out . >/dev/null; fi");
  const std::string in_dir = "cd " + shell_quote(dir.string()) + " && " + cmd;
  const int status = std::system(in_dir.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return dir;
}

class DebianDicts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kEdict) || !fs::exists(kLexicon) || !tessoru_test::have_debian_unidic())
      GTEST_SKIP() << "Debian's edict or UniDic is not installed";
    const fs::path built = built_dicts();
    ASSERT_FALSE(built.empty());
    home_ =
        tessoru_test::fresh_home(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const fs::path dict = home_ / ".tessoru" / "assets" / "v1" / "dict";
    fs::create_directories(dict);
    for (const char* name : {"jmdict.db", "accent.db"})
      fs::create_symlink(built / name, dict / name);
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }

  // The driver with nothing but HOME pointing it at the dictionaries.
  std::vector<std::string> invoke(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--wait-ready"};
    all.insert(all.end(), args.begin(), args.end());
    auto run = tessoru_test::run_driver(home_, all);
    EXPECT_EQ(run.exit_status, 0);
    return run.lines;
  }

  ordered_json lookup(const std::string& lemma) {
    const auto lines = invoke({"lookup", ordered_json{{"lemma", lemma}, {"lang", "ja"}}.dump()});
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? ordered_json() : ok_json(lines[0]);
  }

  fs::path home_;
};

TEST_F(DebianDicts, LookUpFindsRealEntriesCommonFirst) {
  const auto eat = lookup("食べる");
  EXPECT_EQ(eat["status"], "ready");
  ASSERT_FALSE(eat["entries"].empty()) << eat;
  const auto& first = eat["entries"][0];
  EXPECT_EQ(first["readings"], ordered_json::array({"たべる"}));
  EXPECT_NE(first["pos"].get<std::string>().find("一段动词"), std::string::npos) << first;
  EXPECT_EQ(first["senses"][0], "to eat");
  EXPECT_EQ(first["common"], true);

  for (const char* word : {"猫", "学校"}) {
    const auto found = lookup(word);
    ASSERT_FALSE(found["entries"].empty()) << word;
    EXPECT_EQ(found["entries"][0]["common"], true) << found;
  }
  const auto cat = lookup("猫");
  EXPECT_EQ(cat["entries"][0]["readings"], ordered_json::array({"ねこ"}));
  EXPECT_EQ(cat["entries"].back()["common"], false) << cat;  // ねこま, archaic
}

TEST_F(DebianDicts, AccentsComeFromUnidic) {
  const auto lines =
      invoke({"accent_pattern", R"({"text":"橋"})", "accent_pattern", R"({"text":"箸"})",
              "add_vocab", R"({"lemma":"雨","reading":"あめ","lang":"ja","gloss":""})",
              "list_vocab", R"({"lang":"ja"})"});
  ASSERT_EQ(lines.size(), 4u);
  // 橋 はし rises (kernel 2), 箸 はし falls after the first mora (kernel 1).
  EXPECT_EQ(lines[0], R"(OK [{"mora":"は","high":false},{"mora":"し","high":true}])");
  EXPECT_EQ(lines[1], R"(OK [{"mora":"は","high":true},{"mora":"し","high":false}])");
  const auto words = ok_json(lines[3]);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0]["term"], "雨");
  EXPECT_EQ(words[0]["accent"], 1) << words;
}

TEST_F(DebianDicts, AnalyseMergesThroughTheRealDictionary) {
  const auto lines =
      invoke({"analyze", R"({"text":"食べている","lang":"ja"})", "analyze",
              R"({"text":"携帯電話","lang":"ja"})", "analyze", R"({"text":"雨","lang":"ja"})"});
  ASSERT_EQ(lines.size(), 3u);
  const auto eating = ok_json(lines[0]);
  ASSERT_EQ(eating.size(), 1u) << eating;
  EXPECT_EQ(eating[0]["surface"], "食べている");
  EXPECT_EQ(eating[0]["lemma"], "食べる");
  EXPECT_EQ(eating[0]["parts"].size(), 3u);
  EXPECT_TRUE(eating[0]["accent"].is_null());  // a merged unit has none
  // Two nouns that EDICT knows as one headword become one unit.
  const auto phone = ok_json(lines[1]);
  ASSERT_EQ(phone.size(), 1u) << phone;
  EXPECT_EQ(phone[0]["surface"], "携帯電話");
  EXPECT_EQ(phone[0]["parts"].size(), 2u);
  const auto rain = ok_json(lines[2]);
  ASSERT_EQ(rain.size(), 1u);
  EXPECT_EQ(rain[0]["accent"], 1);
}

}  // namespace

namespace {

// Surface, lemma and lemma reading of each unit of an analysis.
std::vector<std::vector<std::string>> unit_words(const ordered_json& units) {
  std::vector<std::vector<std::string>> out;
  for (const auto& u : units) out.push_back({u["surface"], u["lemma"], u["lemma_reading"]});
  return out;
}

// The pitch of whole words as the accent bar draws them. Each expectation is worked out by hand
// from the rows that tessoru-dicts writes from UniDic (kernel k: k = 0 low then high, k = 1 high
// then low, k >= 2 low, high up to mora k, low after it) over the moras of the word's reading.
TEST_F(DebianDicts, PitchOfInflectedWordsFollowsTheirDictionaryForm) {
  constexpr bool H = true, L = false;
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, bool>> moras;
  };
  const std::vector<Case> cases{
      // 降っ (ふっ) has no row under 降る, whose first row is くだる ⓪; the dictionary form's
      // reading ふる finds ①: high, then low to the end of the word, て, い and た included.
      {"降っていた", {{"ふ", H}, {"っ", L}, {"て", L}, {"い", L}, {"た", L}}},
      // 食べる たべる ②: た low, べ high, the た of the past low after the fall.
      {"食べた", {{"た", L}, {"べ", H}, {"た", L}}},
      // 読む よむ ① over よみました: よ high, the rest low.
      {"読みました", {{"よ", H}, {"み", L}, {"ま", L}, {"し", L}, {"た", L}}},
      // UniDic has no row for 図書館 as a whole: each piece keeps its own kernel, 図書 としょ ①
      // and 館 かん ①.
      {"図書館", {{"と", H}, {"しょ", L}, {"か", H}, {"ん", L}}},
      // Two words: 日本 にっぽん ③ (low, high up to the third mora, then low) and 語 ご ①.
      {"日本語", {{"に", L}, {"っ", H}, {"ぽ", H}, {"ん", L}, {"ご", H}}},
      // The pronunciation がっこー is not listed; the written reading がっこう is, ⓪.
      {"学校", {{"が", L}, {"っ", H}, {"こ", H}, {"ー", H}}},
  };
  std::vector<std::string> args;
  for (const auto& c : cases) {
    args.push_back("accent_pattern");
    args.push_back(ordered_json{{"text", c.text}}.dump());
  }
  // The analysis gives a word standing alone the kernel the same way.
  args.push_back("analyze");
  args.push_back(R"({"text":"降っ","lang":"ja"})");
  const auto lines = invoke(args);
  ASSERT_EQ(lines.size(), cases.size() + 1);
  EXPECT_EQ(ok_json(lines.back())[0]["accent"], 1) << lines.back();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ordered_json want = ordered_json::array();
    for (const auto& [mora, high] : cases[i].moras)
      want.push_back({{"mora", mora}, {"high", high}});
    EXPECT_EQ(ok_json(lines[i]), want) << cases[i].text;
  }
}

TEST_F(DebianDicts, WordsMadeWithASuffixAreLookedUpAsTheWhole) {
  using Words = std::vector<std::vector<std::string>>;
  // clang-format off
  const auto lines = invoke({
      "analyze", R"({"text":"今日は図書館で日本語の本を借りました。","lang":"ja"})",
      "analyze", R"({"text":"図書館で","lang":"ja"})",
      "analyze", R"({"text":"大学生","lang":"ja"})",
      "analyze", R"({"text":"子供たち","lang":"ja"})",
      "analyze", R"({"text":"食べている","lang":"ja"})",
  });
  // clang-format on
  ASSERT_EQ(lines.size(), 5u);
  // 図書 + the suffix 館 is 図書館 read としょかん, not its first piece 図書.
  const auto sentence = ok_json(lines[0]);
  ASSERT_GE(sentence.size(), 3u) << sentence;
  EXPECT_EQ(unit_words(sentence)[2], (std::vector<std::string>{"図書館", "図書館", "としょかん"}));
  EXPECT_EQ(unit_words(ok_json(lines[1])),
            (Words{{"図書館", "図書館", "としょかん"}, {"で", "で", "で"}}));
  // The written kana of 生 (せい), not its pronunciation (せー).
  EXPECT_EQ(unit_words(ok_json(lines[2])), (Words{{"大学生", "大学生", "だいがくせい"}}));
  EXPECT_EQ(unit_words(ok_json(lines[3])), (Words{{"子供たち", "子供たち", "こどもたち"}}));
  // The pieces stay as they are, each with its own lemma.
  const auto library = ok_json(lines[1])[0];
  ASSERT_EQ(library["parts"].size(), 2u) << library;
  EXPECT_EQ(library["parts"][0]["lemma"], "図書");
  EXPECT_EQ(library["parts"][1]["lemma"], "館");
  // A verb with its endings keeps the verb's dictionary form.
  const auto eating = ok_json(lines[4]);
  EXPECT_EQ(unit_words(eating), (Words{{"食べている", "食べる", "たべる"}}));
  EXPECT_EQ(eating[0]["parts"].size(), 3u);
}

}  // namespace

namespace {

TEST_F(DebianDicts, ImportedWordsGetTheWrittenKanaReading) {
  // clang-format off
  const auto lines = invoke({
      "import_vocab", ordered_json{{"text", "勉強する,,学习\n学校,,\n東京,,\n食べた,,"},
                                   {"format", "csv"}, {"lang", "ja"}}.dump(),
      "list_vocab", R"({"lang":"ja"})",
  });
  // clang-format on
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ok_json(lines[0])["added"], 4) << lines[0];
  std::map<std::string, std::string> readings;
  for (const auto& w : ok_json(lines[1])) readings[w["term"]] = w["reading"];
  // The written kana, as a word saved from the analysis keeps it, not the pronunciation
  // (べんきょーする, がっこー, とーきょー); an inflected form is read as it is written.
  EXPECT_EQ(readings, (std::map<std::string, std::string>{{"勉強する", "べんきょうする"},
                                                          {"学校", "がっこう"},
                                                          {"東京", "とうきょう"},
                                                          {"食べた", "たべた"}}));
}

}  // namespace
