/*
 * Checks the grammar dictionary against small SQLite files that each test writes into a directory
 * of its own. The tests cover the order of listings, exact lookup by level and point, rows with
 * unusable columns, and which files can be opened at all. Opening yields an optional, so each test
 * asserts it before using the dictionary.
 */
#include "dict-grammar/grammar_dict.h"

#include <gtest/gtest.h>

#include <fstream>

#include "jmdict/dict_fixtures.h"

namespace {

using tessoru_dict_grammar::GrammarDict;
using tessoru_dict_grammar::GrammarPoint;

std::vector<std::string> points_of(const std::vector<GrammarPoint>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.point);
  return out;
}

std::optional<GrammarDict> sample(const std::string& name) {
  const auto dir = tessoru_test::fresh_dir(name);
  // The N5 row sits among the N4 rows, and rows with and without an example alternate within N4,
  // so table order and examples-first order give different results.
  tessoru_test::write_grammar(dir / "grammar.db",
                              {{"N4", "P1", "m1", "u1", ""},
                               {"N4", "P2", "m2", "u2", "例2"},
                               {"N5", "〜ている", "表示进行", "动词て形+いる", "食べている"},
                               {"N4", "P3", "m3", "u3", ""},
                               {"N4", "P4", "m4", "u4", "例4"}});
  return GrammarDict::open(dir / "grammar.db");
}

TEST(GrammarDict, AllKeepsTableOrderAndByLevelPutsExamplesFirst) {
  auto dict = sample("order");
  ASSERT_TRUE(dict);
  EXPECT_EQ(points_of(dict->all()), (std::vector<std::string>{"P1", "P2", "〜ている", "P3", "P4"}));
  // P2 and P4 have examples and come first; within each group the table order stays.
  EXPECT_EQ(points_of(dict->by_level("N4")), (std::vector<std::string>{"P2", "P4", "P1", "P3"}));
  EXPECT_EQ(dict->all()[2],
            (GrammarPoint{"N5", "〜ている", "表示进行", "动词て形+いる", "食べている"}));
  // P1 exists under N4, so these lookups fail on the level alone: case counts, and an empty level
  // is no wildcard.
  for (const char* level : {"N6", "n4", ""}) {
    EXPECT_TRUE(dict->by_level(level).empty()) << level;
    EXPECT_EQ(dict->find(level, "P1"), std::nullopt) << level;
  }
}

TEST(GrammarDict, FindComparesTextExactly) {
  auto dict = sample("find");
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->find("N4", "P2"), (GrammarPoint{"N4", "P2", "m2", "u2", "例2"}));
  EXPECT_EQ(dict->find("N4", "P2 "), std::nullopt);
  EXPECT_EQ(dict->find("N5", "～ている"), std::nullopt);  // full-width wave dash is another text
  // The point exists, but under N5; level and point must both match.
  EXPECT_EQ(dict->find("N4", "〜ている"), std::nullopt);
}

TEST(GrammarDict, RowsWithNonTextColumnsAreLeftOut) {
  const auto dir = tessoru_test::fresh_dir("nulls");
  tessoru_test::write_grammar(dir / "grammar.db",
                              {{"N3", "A", "m", "u", "e"}, {"N3", "B", "m", "u", "e"}});
  // The NULL is set through SQLite directly, and the connection is closed before the dictionary
  // opens the file.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "grammar.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE grammar SET usage = NULL WHERE point = 'A'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  auto dict = GrammarDict::open(dir / "grammar.db");
  ASSERT_TRUE(dict);
  // A bad row costs only itself: opening still succeeds and B remains.
  EXPECT_EQ(points_of(dict->all()), std::vector<std::string>{"B"});
  EXPECT_EQ(points_of(dict->by_level("N3")), std::vector<std::string>{"B"});
  EXPECT_EQ(dict->find("N3", "A"), std::nullopt);
}

TEST(GrammarDict, OpenRefusesMissingAndMalformedFilesButTakesAnEmptyTable) {
  const auto dir = tessoru_test::fresh_dir("open");
  EXPECT_FALSE(GrammarDict::open(dir / "missing.db"));
  // SQLite's default open mode creates a missing file, so a failed open must also leave nothing
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // open below.
  std::ofstream(dir / "text.db") << "plain text pretending to be a database file, long enough";
  EXPECT_FALSE(GrammarDict::open(dir / "text.db"));
  tessoru_test::write_zh(dir / "other.db", {});
  EXPECT_FALSE(GrammarDict::open(dir / "other.db"));

  tessoru_test::write_grammar(dir / "empty.db", {});
  auto empty = GrammarDict::open(dir / "empty.db");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->all().empty());
}

}  // namespace
