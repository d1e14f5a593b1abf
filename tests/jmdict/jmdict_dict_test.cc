/*
 * Exercises a Japanese dictionary stored in SQLite, with optional Chinese glosses from a second
 * database, against files that the tests write themselves. A dictionary test writes its rows into
 * a directory from fresh_dir, pins TESSORU_DICT_ZH with ZhEnv, opens a JmdictDict and compares
 * what its queries return. The variable has to be pinned before open, because open chooses the
 * gloss file; a later change does not reach an open dictionary. The tests share the rows of
 * sample_entries, so an edit there shifts expected orders and glosses throughout. The last test
 * covers the text helpers and needs no database.
 */
#include "jmdict/jmdict_dict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "jmdict/dict_fixtures.h"

namespace {

namespace fs = std::filesystem;
using tessoru_dict_jmdict::DictEntry;
using tessoru_dict_jmdict::JmdictDict;
using tessoru_test::JmEntry;
using tessoru_test::ZhRow;

// Keeps TESSORU_DICT_ZH as the test wants it and restores it afterwards.
class ZhEnv {
 public:
  // A null value removes the variable, while an empty string sets it to empty, and open treats
  // these two states differently. The old value is copied before the change because setenv may
  // invalidate the pointer that getenv returned.
  explicit ZhEnv(const char* value) {
    if (const char* old = std::getenv("TESSORU_DICT_ZH")) old_ = old;
    if (value)
      setenv("TESSORU_DICT_ZH", value, 1);
    else
      unsetenv("TESSORU_DICT_ZH");
  }
  // Two guards in one scope unwind in reverse order: the inner one puts back what the outer one
  // set, then the outer one puts back the value from before the test.
  ~ZhEnv() {
    if (old_)
      setenv("TESSORU_DICT_ZH", old_->c_str(), 1);
    else
      unsetenv("TESSORU_DICT_ZH");
  }

 private:
  // Holds no value if the variable was unset at construction, which is not the same as holding an
  // empty string.
  std::optional<std::string> old_;
};

// Entry 30 stands before 20 and 10, so results in insertion order would fail the ordering tests.
// あう and かみ are forms of several entries, which gives lookups more than one candidate. The doubled
// 、 in entry 10 and the blank line in entry 20 supply the empty pieces that splitting must drop.
std::vector<JmEntry> sample_entries() {
  return {
      {30, "あう", false, "五段动词", "to meet", "to meet\nto see", {"会う", "あう"}},
      {20, "あう", true, "五段动词、自动词", "to fit", "to fit\n\nto suit", {"合う", "あう"}},
      {10, "かな、、カナ", false, "名词", "kana", "kana", {"仮名", "かな"}},
      {40, "かみ", true, "名词", "paper", "paper", {"紙", "かみ"}},
      {50, "かみ、がみ", false, "名词", "god", "god", {"神", "かみ"}},
      {60, "がみ", false, "名词", "(suffix) god", "god", {"かみ"}},
  };
}

// Keeps the order of the results, so a comparison checks ranking as well as membership.
std::vector<std::int64_t> seqs(const std::vector<DictEntry>& entries) {
  std::vector<std::int64_t> out;
  for (const auto& e : entries) out.push_back(e.seq);
  return out;
}

TEST(JmdictDict, LookupOrdersCommonFirstThenByNumberAndHonoursTheLimit) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("order");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  auto dict = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(dict);
  EXPECT_FALSE(dict->has_chinese());

  // あう: 20 is common, 30 is not, whatever their numbers.
  EXPECT_EQ(seqs(dict->lookup("あう", 6)), (std::vector<std::int64_t>{20, 30}));
  // かみ: 40 common; 50 and 60 equally uncommon in number order.
  EXPECT_EQ(seqs(dict->lookup("かみ", 6)), (std::vector<std::int64_t>{40, 50, 60}));
  // The limit applies after ranking: of 40, 50, 60 the last is cut, and the common entry stays in
  // front.
  EXPECT_EQ(seqs(dict->lookup("かみ", 2)), (std::vector<std::int64_t>{40, 50}));
  EXPECT_TRUE(dict->lookup("かみ", 0).empty());

  EXPECT_TRUE(dict->lookup("存在しない", 6).empty());
  EXPECT_FALSE(dict->has("存在しない"));
  EXPECT_TRUE(dict->has("会う"));
  EXPECT_FALSE(dict->has("会"));  // exact forms only
  EXPECT_FALSE(dict->has(""));
}

TEST(JmdictDict, EntryFieldsAreSplitWithEmptyPiecesDropped) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("fields");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  auto dict = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(dict);

  const auto kana = dict->lookup("仮名", 6);
  ASSERT_EQ(kana.size(), 1u);
  // The reading かな、、カナ has three pieces, of which the empty middle one is dropped. The last field
  // is the gloss, absent because no gloss file was written to this directory.
  EXPECT_EQ(kana[0],
            (DictEntry{10, {"かな", "カナ"}, false, "名词", "kana", {"kana"}, std::nullopt}));

  const auto fit = dict->lookup("合う", 6);
  ASSERT_EQ(fit.size(), 1u);
  EXPECT_TRUE(fit[0].common);
  EXPECT_EQ(fit[0].pos, "五段动词、自动词");
  // The stored text has a blank line between the two senses, and it must not become a third, empty
  // sense.
  EXPECT_EQ(fit[0].senses, (std::vector<std::string>{"to fit", "to suit"}));
}

TEST(JmdictDict, RowsWithUnreadableColumnsAreSkipped) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("nulls");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "jmdict.db").c_str(), &raw), SQLITE_OK);
    // With its brief intact, 20 would come first for あう because it is common. Clearing that one
    // column drops 20 from the result, but the lookup carries on and still returns 30.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE entry SET brief = NULL WHERE seq = 20", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  auto dict = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(dict);
  EXPECT_EQ(seqs(dict->lookup("あう", 6)), (std::vector<std::int64_t>{30}));
}

TEST(JmdictDict, OpenFailsOnMissingOrMalformedFilesAndAcceptsAnEmptyTable) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("open");
  EXPECT_FALSE(JmdictDict::open(dir / "missing.db"));
  EXPECT_FALSE(fs::exists(dir / "missing.db"));  // opening never creates the file
  EXPECT_FALSE(JmdictDict::open(""));

  // SQLite does not read a file's header until the first real access, so a bare sqlite3_open would
  // accept this text. To refuse it, JmdictDict::open has to touch the contents.
  std::ofstream(dir / "text.db") << "this is not a database, just some text that is long enough";
  EXPECT_FALSE(JmdictDict::open(dir / "text.db"));

  tessoru_test::write_zh(dir / "other.db", {});  // a database without the entry table
  EXPECT_FALSE(JmdictDict::open(dir / "other.db"));

  // Having no rows is not an error: the table exists, so open succeeds and the queries simply find
  // nothing.
  tessoru_test::write_jmdict(dir / "empty.db", {});
  auto empty = JmdictDict::open(dir / "empty.db");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->lookup("あ", 6).empty());
  EXPECT_FALSE(empty->has("あ"));
}

TEST(JmdictDict, GlossesNeedGradeTwoAndComeFromTheFileBesideTheDictionary) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("zh");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  // The rows hold entry number, gloss and grade. Entry 30 has a grade-1 row ahead of its grade-3
  // row, so taking the first row found would give the wrong text.
  tessoru_test::write_zh(dir / "zh-ja.db",
                         {{20, "合适", 2}, {30, "见面(差)", 1}, {30, "见面", 3}, {40, "纸", 1}});
  auto dict = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(dict);
  EXPECT_TRUE(dict->has_chinese());
  const auto aus = dict->lookup("あう", 6);
  ASSERT_EQ(aus.size(), 2u);
  EXPECT_EQ(aus[0].zh, "合适");
  EXPECT_EQ(aus[1].zh, "见面");  // the grade-1 row is ignored
  const auto paper = dict->lookup("紙", 6);
  ASSERT_EQ(paper.size(), 1u);
  // The one gloss of entry 40 has grade 1, so the entry is still returned, but without a gloss,
  // even though has_chinese is true for the dictionary.
  EXPECT_EQ(paper[0].zh, std::nullopt);
}

TEST(JmdictDict, GlossPathFollowsTheEnvironment) {
  const auto dir = tessoru_test::fresh_dir("zhenv");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  // Both gloss files cover entry 20 with different texts, so the gloss that comes back tells which
  // file was read.
  tessoru_test::write_zh(dir / "zh-ja.db", {{20, "beside", 2}});
  tessoru_test::write_zh(dir / "elsewhere.db", {{20, "elsewhere", 2}});
  std::ofstream(dir / "broken.db") << "not a database at all, merely text of some length";

  struct Case {
    const char* env;
    fs::path jmdict;
    std::optional<std::string> gloss;
  };
  // Case::env is a bare pointer into these strings, so they must outlive the cases vector; a
  // temporary's c_str() would dangle.
  const std::string elsewhere = (dir / "elsewhere.db").string();
  const std::string broken = (dir / "broken.db").string();
  const std::vector<Case> cases{
      {nullptr, dir / "jmdict.db", "beside"},
      {"", dir / "jmdict.db", std::nullopt},  // empty: glosses off
      {elsewhere.c_str(), dir / "jmdict.db", "elsewhere"},
      {broken.c_str(), dir / "jmdict.db", std::nullopt},  // unusable: still opens, no glosses
  };
  for (const auto& c : cases) {
    // Set anew for each case ahead of open, and undone when the loop body ends.
    ZhEnv env(c.env);
    auto dict = JmdictDict::open(c.jmdict);
    ASSERT_TRUE(dict) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(dict->has_chinese(), c.gloss.has_value()) << (c.env ? c.env : "(unset)");
    const auto e = dict->lookup("合う", 6);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].zh, c.gloss) << (c.env ? c.env : "(unset)");
  }

  // The guards in the loop have restored whatever the process started with, so the variable must
  // be cleared again before zh_path is asked directly.
  ZhEnv unset(nullptr);
  EXPECT_EQ(tessoru_dict_jmdict::zh_path("jmdict.db"), std::nullopt);  // no parent directory
  EXPECT_EQ(tessoru_dict_jmdict::zh_path("/a/b/jmdict.db"), fs::path("/a/b/zh-ja.db"));
}

TEST(JmdictDict, ZhGlossPicksTheCandidateWhoseFoldedReadingMatches) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("zhgloss");
  // かみ is a form of 40 (かみ), 50 (かみ、がみ) and 60 (がみ); 40 comes first (common).
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  // The three candidates have distinct glosses, so the returned text identifies the entry that was
  // picked.
  tessoru_test::write_zh(dir / "zh-ja.db", {{40, "纸", 2}, {50, "神", 2}, {60, "神明", 2}});
  auto dict = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(dict);

  EXPECT_EQ(dict->zh_gloss("かみ", "ガミ"), "神");  // 50 is the first with a piece がみ
  EXPECT_EQ(dict->zh_gloss("かみ", "かみ"), "纸");
  EXPECT_EQ(dict->zh_gloss("かみ", ""), "纸");          // empty reading: first candidate
  EXPECT_EQ(dict->zh_gloss("かみ", "ぺーぱー"), "纸");  // no match: first candidate
  EXPECT_EQ(dict->zh_gloss("存在しない", "かみ"), std::nullopt);
  // 会う is a form of entry 30 alone, and the gloss file covers just 40, 50 and 60.
  EXPECT_EQ(dict->zh_gloss("会う", "あう"), std::nullopt);  // candidate without a gloss

  // Affects just the open that follows; dict was opened earlier and keeps its gloss file.
  ZhEnv off("");
  auto plain = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->zh_gloss("かみ", "かみ"), std::nullopt);
}

// A second connection reads the files the first was opened with, whatever the environment says
// now, and carries its stamp.
TEST(JmdictDict, AReopenedDictionaryKeepsItsFilesAndStamp) {
  const auto dir = tessoru_test::fresh_dir("reopen");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  tessoru_test::write_zh(dir / "zh-ja.db", {{40, "beside", 2}});
  tessoru_test::write_zh(dir / "elsewhere.db", {{40, "纸", 2}, {50, "神", 2}});
  const std::string elsewhere = (dir / "elsewhere.db").string();
  // Declared outside the blocks so that the dictionaries outlive the guards under which they were
  // opened.
  std::optional<JmdictDict> dict, plain;
  {
    ZhEnv env(elsewhere.c_str());
    dict = JmdictDict::open(dir / "jmdict.db");
  }
  {
    ZhEnv env("");
    plain = JmdictDict::open(dir / "jmdict.db");
  }
  ASSERT_TRUE(dict && plain);
  // With the variable unset, a fresh open would pick zh-ja.db, where 40 is glossed "beside" and 50
  // has no row. Getting 纸 and 神 below therefore proves that reopen went back to elsewhere.db.
  ZhEnv env(nullptr);
  const auto again = dict->reopen();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_chinese());
  EXPECT_EQ(again->stamp(), dict->stamp());
  EXPECT_EQ(again->zh_gloss("かみ", "がみ"), "神");
  EXPECT_EQ(again->zh_gloss("かみ", "かみ"), "纸");
  EXPECT_EQ(again->lookup("かみ", 6), dict->lookup("かみ", 6));
  const auto plain_again = plain->reopen();
  ASSERT_TRUE(plain_again);
  EXPECT_FALSE(plain_again->has_chinese());
  EXPECT_EQ(plain_again->zh_gloss("かみ", "かみ"), std::nullopt);
  EXPECT_EQ(plain_again->stamp(), plain->stamp());
  fs::remove(dir / "elsewhere.db");
  // The first open tolerates an unusable gloss file and goes on without glosses, but reopen fails
  // outright, so a second connection cannot silently differ from the first.
  EXPECT_FALSE(dict->reopen());  // its gloss file is gone
  // This one was opened with glosses off, so the removed file does not matter to it.
  EXPECT_TRUE(plain->reopen());
}

// Two threads run lookup while two run zh_gloss and has, on one shared dictionary. A deadlock
// would show as a hang in join, not as a failed expectation.
TEST(JmdictDict, ConcurrentLookupsAndGlossQueriesDoNotDeadlock) {
  ZhEnv env(nullptr);
  const auto dir = tessoru_test::fresh_dir("threads");
  tessoru_test::write_jmdict(dir / "jmdict.db", sample_entries());
  tessoru_test::write_zh(dir / "zh-ja.db", {{40, "纸", 2}, {50, "神", 2}, {20, "合适", 2}});
  auto dict = JmdictDict::open(dir / "jmdict.db");
  ASSERT_TRUE(dict);
  std::vector<std::thread> threads;
  // The threads just count wrong answers; the count is checked once they have all been joined.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t % 2 == 0) {
          if (dict->lookup("かみ", 6).size() != 3) ++bad;
        } else {
          if (dict->zh_gloss("かみ", "がみ") != "神") ++bad;
          if (!dict->has("合う")) ++bad;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(JmdictHelpers, PosMatchesKanaKeyAndSplit) {
  using tessoru_dict_jmdict::kana_key;
  using tessoru_dict_jmdict::pos_matches;
  using tessoru_dict_jmdict::split_nonempty;
  // The hint is an English label matched with regard to case, and the text is the Chinese
  // part-of-speech string of an entry.
  struct PosCase {
    const char* hint;
    const char* text;
    bool match;
  };
  for (const auto& c : std::vector<PosCase>{
           {"noun", "名词、サ变动词", true},
           {"verb", "名词、サ变动词", true},
           {"noun", "代名词", true},   // substring test
           {"pron", "代名词", false},  // 代词 is not inside 代名词
           {"adj", "连体词", true},
           {"aux", "系词", true},
           {"symbol", "名词", false},
           {"other", "名词", false},
           {"Noun", "名词", false},
           {"noun", "", false},
       }) {
    EXPECT_EQ(pos_matches(c.hint, c.text), c.match) << c.hint << " / " << c.text;
  }

  // Katakana up to ヶ have a hiragana counterpart 0x60 lower in Unicode: ヴ U+30F4 becomes ゔ U+3094,
  // and ヶ U+30F6 becomes ゖ U+3096. ヷ U+30F7 lies just past that range and stays as it is, as does
  // the long vowel mark.
  EXPECT_EQ(kana_key("カタカナヴ"), "かたかなゔ");
  EXPECT_EQ(kana_key("ァヶ"), "ぁゖ");
  EXPECT_EQ(kana_key("ーヷ漢字abc"), "ーヷ漢字abc");

  EXPECT_EQ(split_nonempty("a\n\nb\n", '\n'), (std::vector<std::string>{"a", "b"}));
  // The separator may also be a string, needed here because 、 takes three bytes in UTF-8.
  EXPECT_EQ(split_nonempty("かな、、カナ", "、"), (std::vector<std::string>{"かな", "カナ"}));
  // Pieces are not trimmed: the spaces around a survive, and just the empty piece after the comma
  // goes.
  EXPECT_EQ(split_nonempty(" a ,", ','), (std::vector<std::string>{" a "}));
  EXPECT_TRUE(split_nonempty("", ',').empty());
}

}  // namespace
