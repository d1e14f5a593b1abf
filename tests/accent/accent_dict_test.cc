/*
 * Checks the accent dictionary against small SQLite files built for each test, and the kana
 * helpers against tables of cases. The dictionary tests follow one path: write rows with make_db,
 * open the file, then ask for the accent kernel of a surface and reading. Row order in the SQL is
 * part of the test data, because the first usable row is the fallback answer. The helper tests
 * cover clamping a kernel to a byte, splitting text into moras, spreading a kernel over them as
 * high and low, and folding katakana to hiragana.
 */
#include "accent/accent_dict.h"

#include <gtest/gtest.h>

#include <fstream>

#include "accent/moras.h"
#include "accent_db.h"

namespace aj = tessoru_accent_jp;
using tessoru_test::kAccentSchema;
using tessoru_test::make_db;

TEST(AccentDict, OpenAcceptsOnlyAReadableAccentTable) {
  tessoru_test::TempDir dir;
  const auto good = dir.path() / "accent.db";
  make_db(good, std::string(kAccentSchema) + "INSERT INTO accent VALUES ('箸', 'はし', 1);");
  const auto empty = dir.path() / "empty.db";
  // A table without rows is still an accent table, so this one must open.
  make_db(empty, kAccentSchema);
  const auto other = dir.path() / "other.db";
  make_db(other, "CREATE TABLE words (surface TEXT);");
  const auto text = dir.path() / "notes.txt";
  // sqlite3_open by itself succeeds on a file like this, since SQLite reads the header later, on
  // first use. Refusing it therefore takes a real read during open.
  std::ofstream(text) << "not a database, just some text that is long enough to be read\n";
  const auto missing = dir.path() / "missing.db";

  EXPECT_TRUE(aj::AccentDict::open(good));
  EXPECT_TRUE(aj::AccentDict::open(empty));
  EXPECT_FALSE(aj::AccentDict::open(other));
  EXPECT_FALSE(aj::AccentDict::open(text));
  EXPECT_FALSE(aj::AccentDict::open(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));  // never created
  EXPECT_FALSE(aj::AccentDict::open(dir.path()));
  EXPECT_FALSE(aj::AccentDict::open(""));
  // Ten characters with a NUL after "accent": taken as a C string, the path would end there and
  // name a different file.
  EXPECT_FALSE(aj::AccentDict::open(std::string("accent\0.db", 10)));
}

TEST(AccentDict, KernelOfTheMatchingReadingElseTheFirstRow) {
  tessoru_test::TempDir dir;
  const auto path = dir.path() / "accent.db";
  // SQLite's column affinity leaves 'two' as text, 2.5 as a real number and X'6868' as a blob, so
  // the bad rows really reach the reader with the wrong types. The unusable 橋 rows come before the
  // good one and carry other kernels, so taking one of them by mistake would show.
  make_db(
      path,
      std::string(kAccentSchema) +
          "INSERT INTO accent VALUES ('紙', 'かみ', 2), ('紙', 'がみ', 0);"
          // Rows whose reading is not text or whose kernel is not an integer are skipped.
          "INSERT INTO accent VALUES ('橋', NULL, 7), ('橋', 'はし', 'two'), ('橋', 'はし', 2.5),"
          " ('橋', X'6868', 5), ('橋', 'はし', 2);"
          "INSERT INTO accent VALUES ('雨', 'あめ', NULL);");
  const auto dict = aj::AccentDict::open(path);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->accent("紙", "がみ"), 0);
  EXPECT_EQ(dict->accent("紙", "かみ"), 2);
  // ぱぴ is not listed, so the first row (かみ, 2) answers and not the second (がみ, 0).
  EXPECT_EQ(dict->accent("紙", "ぱぴ"), 2);
  EXPECT_EQ(dict->accent("紙", "カミ"), 2);  // compared byte for byte: callers fold to hiragana
  // The fallback is the first usable row: the four before it are passed over, and the fifth gives
  // 2.
  EXPECT_EQ(dict->accent("橋", "ばし"), 2);
  // The reading matches, but the kernel is NULL and no other row exists, so there is no answer.
  EXPECT_EQ(dict->accent("雨", "あめ"), std::nullopt);
  EXPECT_EQ(dict->accent("犬", "いぬ"), std::nullopt);
  EXPECT_EQ(dict->accent("", ""), std::nullopt);
}

// A second connection answers as the first and carries its stamp; a file gone since gives none.
TEST(AccentDict, AReopenedDictionaryAnswersAsTheFirst) {
  tessoru_test::TempDir dir;
  const auto path = dir.path() / "accent.db";
  make_db(path,
          std::string(kAccentSchema) +
              "INSERT INTO accent VALUES ('紙', 'かみ', 2), ('紙', 'がみ', 0), ('箸', 'はし', 1);");
  const auto dict = aj::AccentDict::open(path);
  ASSERT_TRUE(dict);
  const auto again = dict->reopen();
  ASSERT_TRUE(again);
  // Two empty stamps would also be equal, so this check gives the next one its meaning.
  EXPECT_FALSE(again->stamp().empty());
  EXPECT_EQ(again->stamp(), dict->stamp());
  // The pairs cover a listed reading, the first-row fallback and an unlisted word.
  for (const auto& [surface, reading] : std::vector<std::pair<std::string, std::string>>{
           {"紙", "がみ"}, {"紙", "かみ"}, {"紙", "ぱぴ"}, {"箸", "はし"}, {"犬", "いぬ"}}) {
    EXPECT_EQ(again->accent(surface, reading), dict->accent(surface, reading)) << surface;
  }
  // A fixed value beside the comparisons, since two connections that are wrong in the same way
  // would still agree.
  EXPECT_EQ(again->accent("紙", "がみ"), 0);
  // The reopened connection still has the file open, and POSIX keeps an unlinked file's data until
  // its last descriptor closes. Reopening has to find the path again, so it fails.
  std::filesystem::remove(path);
  EXPECT_FALSE(dict->reopen());
  EXPECT_EQ(again->accent("箸", "はし"), 1);  // an open connection keeps answering
}

TEST(AccentDict, SecondReadingIsTriedBeforeTheFirstRow) {
  tessoru_test::TempDir dir;
  const auto path = dir.path() / "accent.db";
  // As UniDic lists 降る: くだる before ふる.
  make_db(path, std::string(kAccentSchema) +
                    "INSERT INTO accent VALUES ('降る', 'くだる', 0), ('降る', 'ふる', 1),"
                    " ('降る', 'ふっ', 3);");
  const auto dict = aj::AccentDict::open(path);
  ASSERT_TRUE(dict);
  // The three rows have different kernels (0, 1 and 3), so the result tells which row answered.
  struct Case {
    const char *reading, *fallback;
    std::optional<std::int64_t> kernel;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ふり", "ふる", 1},    // the own reading is not listed: the second one is
           {"くだる", "ふる", 0},  // the own reading wins wherever it stands
           {"ふっ", "くだる", 3},  // ... also over a second reading listed before it
           {"ふり", "おりる", 0},  // neither is listed: the first row
           {"ふる", "ふる", 1},
       }) {
    EXPECT_EQ(dict->accent("降る", c.reading, c.fallback), c.kernel)
        << c.reading << " / " << c.fallback;
  }
  // A second reading does not help when the surface itself is not listed.
  EXPECT_EQ(dict->accent("雪", "ゆき", "ゆき"), std::nullopt);
}

TEST(AccentDict, KernelsOutsideAByteAreClamped) {
  struct Case {
    std::int64_t kernel;
    std::uint8_t u8;
  };
  // A plain cast to a byte would turn 256 into 0, 257 into 1 and −1 into 255; clamping keeps a
  // large kernel large and a negative one at 0.
  for (const Case& c : std::initializer_list<Case>{{0, 0},
                                                   {1, 1},
                                                   {255, 255},
                                                   {256, 255},
                                                   {257, 255},
                                                   {-1, 0},
                                                   {INT64_MIN, 0},
                                                   {INT64_MAX, 255}})
    EXPECT_EQ(aj::kernel_u8(c.kernel), c.u8) << c.kernel;
}

TEST(AccentText, Moras) {
  using V = std::vector<std::string>;
  // A small joining kana belongs to the mora before it, and several in a row all join, as in しゅゎ.
  // At the start of the text it has nothing to join and stands alone, as in ゃあ. The marks っ, ん and
  // ー are moras of their own.
  struct Case {
    const char* text;
    V moras;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"きょう", {"きょ", "う"}},
           {"ちゃっと", {"ちゃ", "っ", "と"}},
           {"コーヒー", {"コ", "ー", "ヒ", "ー"}},
           {"ファイル", {"ファ", "イ", "ル"}},
           {"ゃあ", {"ゃ", "あ"}},
           {"しゅゎ", {"しゅゎ"}},
           {"きゅうり", {"きゅ", "う", "り"}},
           {"ゕんヶ", {"ゕ", "ん", "ヶ"}},  // small ka and ke are not joining kana
           {"abc", {"a", "b", "c"}},
           {"", {}},
       })
    EXPECT_EQ(aj::moras(c.text), c.moras) << c.text;
}

TEST(AccentText, HighLowPattern) {
  using B = std::vector<bool>;
  // `n` is the number of moras and `k` the last high one before the fall. Kernel 0 means no fall:
  // low, then high to the end. Kernel 1 is high on the first mora only. For n = 4, k = 2 the
  // result is low, high, low, low. A kernel at or past the end leaves no fall inside the word, so
  // {3, 3} looks like {3, 0}.
  struct Case {
    std::size_t n;
    std::uint8_t k;
    B pattern;
  };
  for (const Case& c : std::initializer_list<Case>{{3, 0, {false, true, true}},
                                                   {3, 1, {true, false, false}},
                                                   {4, 2, {false, true, false, false}},
                                                   {3, 3, {false, true, true}},
                                                   {2, 5, {false, true}},
                                                   {1, 0, {false}},
                                                   {1, 1, {true}},
                                                   {0, 0, {}},
                                                   {0, 7, {}},
                                                   {4, 255, {false, true, true, true}}})
    EXPECT_EQ(aj::hl(c.n, c.k), c.pattern) << c.n << "," << int(c.k);
}

TEST(AccentText, KanaFolding) {
  EXPECT_EQ(aj::kata_to_hira("カタカナー"), "かたかなー");
  // Katakana lies 0x60 above hiragana: ヴ (U+30F4) folds to ゔ (U+3094). ヷ (U+30F7) would land on
  // U+3097, which is unassigned, so it stays as it is.
  EXPECT_EQ(aj::kata_to_hira("ヴ"), "ゔ");
  EXPECT_EQ(aj::kata_to_hira("ヷ"), "ヷ");
}
