/*
 * Checks the file that keeps looked-up fields of words between runs: rows are written and read by
 * language, and each of three sources has a stamp of its own. In a row, `known` is a set of bits
 * telling which sources were asked: 1 for pos, 2 for accent, 4 for zh. Restamping a source clears
 * its field and its bit, so an empty field with its bit set means nothing was found, and without
 * the bit that it was never looked up. Several tests close the file and open it again, or change
 * it through a raw connection, to see what a later run would get.
 */
#include "store/word_fields.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "store_fixture.h"

namespace {

using store_test::Raw;
using store_test::TempDir;
using tessoru_store::FieldSource;
using tessoru_store::StoredFields;
using tessoru_store::WordFieldsFile;

// The three rows cover the states of a field: all found here, looked up without an accent or gloss
// in kEat (still 7), and in kDog only the first source asked (1).
const StoredFields kCat{
    .id = 1, .lemma = "猫", .reading = "ねこ", .pos = "noun", .accent = 1, .zh = "猫", .known = 7};
const StoredFields kEat{.id = 2,
                        .lemma = "食べる",
                        .reading = "たべる",
                        .pos = "verb",
                        .accent = {},
                        .zh = {},
                        .known = 7};
const StoredFields kDog{
    .id = 3, .lemma = "dog", .reading = "", .pos = "", .accent = {}, .zh = {}, .known = 1};

TEST(WordFieldsFile, KeepsRowsAndStampsAcrossOpens) {
  TempDir dir;
  const auto path = dir.file("word-fields.db");
  {
    auto file = WordFieldsFile::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->stamps(), (std::array<std::string, 3>{}));
    // Stamped before the rows are written; done afterwards, it would wipe the accents just stored.
    ASSERT_TRUE(file->restamp(FieldSource::accent, "accent-1"));
    ASSERT_TRUE(file->write("ja", std::vector{kCat, kEat}, {}));
    ASSERT_TRUE(file->write("en", std::vector{kDog}, {}));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write, and nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto file = WordFieldsFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->stamps(), (std::array<std::string, 3>{"", "accent-1", ""}));
  // An empty gloss text and no gloss stay apart.
  auto cat = kCat;
  cat.zh = "";
  // Row 1 is replaced and row 2 removed in one call. The id 99 has no row, which is not an error.
  ASSERT_TRUE(file->write("ja", std::vector{cat}, std::vector<std::int64_t>{2, 99}));
  EXPECT_EQ(file->read("ja"), std::vector{cat});
  EXPECT_EQ(file->read("en"), std::vector{kDog});
}

// Rows written from where they are held keep only the fields of the sources asked for; the
// others read back as never looked up.
TEST(WordFieldsFile, RowsWrittenInPlaceKeepOnlyTheSourcesAsked) {
  TempDir dir;
  auto file = WordFieldsFile::open(dir.file("word-fields.db"));
  ASSERT_TRUE(file);
  const StoredFields bare{.id = 1, .lemma = "猫", .reading = "ねこ"};
  struct Case {
    std::uint8_t keep;
    StoredFields expected;
  };
  auto with = [&](std::string pos, std::optional<std::uint8_t> accent,
                  std::optional<std::string> zh, std::uint8_t known) {
    auto row = bare;
    row.pos = std::move(pos);
    row.accent = accent;
    row.zh = std::move(zh);
    row.known = known;
    return row;
  };
  // Each case writes over the same row, so keep 0 must also clear what the 7 before it stored. For
  // 5 = 1 + 4, pos and zh stay and the accent goes.
  const Case cases[] = {
      {7, kCat},
      {0, with("", {}, {}, 0)},
      {1, with("noun", {}, {}, 1)},
      {2, with("", 1, {}, 2)},
      {4, with("", {}, "猫", 4)},
      {5, with("noun", {}, "猫", 5)},
  };
  for (const auto& c : cases) {
    const StoredFields* rows[] = {&kCat};
    ASSERT_TRUE(file->write("ja", rows, c.keep, {}));
    EXPECT_EQ(file->read("ja"), std::vector{c.expected}) << "keep " << int{c.keep};
  }
  // The analyser's field of a word is dropped with its bit; the words gone leave.
  const StoredFields* dog[] = {&kDog};
  // kDog knows only bit 1 and the call keeps 6, so 1 & 6 leaves 0. The removed id 1 is a Japanese
  // row although this write is for "en": removal goes by id alone.
  ASSERT_TRUE(file->write("en", dog, 6, std::vector<std::int64_t>{1}));
  EXPECT_EQ(file->read("ja"), std::vector<StoredFields>{});
  const StoredFields dog_left{.id = 3, .lemma = "dog"};
  EXPECT_EQ(file->read("en"), std::vector{dog_left});
}

// A file of an earlier run that still has the language index keeps its rows and loses the index,
// which only made writes dearer.
TEST(WordFieldsFile, AFileWithTheLanguageIndexKeepsItsRows) {
  TempDir dir;
  const auto path = dir.file("word-fields.db");
  {
    auto file = WordFieldsFile::open(path);
    ASSERT_TRUE(file && file->write("ja", std::vector{kCat, kEat}, {}));
  }
  Raw(path).exec("CREATE INDEX word_lang ON word(lang)");
  auto file = WordFieldsFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->read("ja"), (std::vector{kCat, kEat}));
  EXPECT_EQ(Raw(path).one("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "0");
}

TEST(WordFieldsFile, ARestampForgetsOnlyThatSource) {
  TempDir dir;
  auto file = WordFieldsFile::open(dir.file("f.db"));
  ASSERT_TRUE(file);
  // kDog is filed under "ja" here so that one read also shows a row that had no accent to forget.
  ASSERT_TRUE(file->write("ja", std::vector{kCat, kEat, kDog}, {}));
  ASSERT_TRUE(file->restamp(FieldSource::accent, "new"));
  auto rows = file->read("ja");
  ASSERT_EQ(rows.size(), 3u);
  auto cat = kCat;
  cat.accent.reset();
  // 7 without the accent's 2 is 5; taking the analyser's 1 away below leaves 4.
  cat.known = 5;
  EXPECT_EQ(rows[0], cat);
  EXPECT_EQ(rows[2], kDog);
  ASSERT_TRUE(file->restamp(FieldSource::analyser, ""));
  rows = file->read("ja");
  EXPECT_EQ(rows[0].pos, "");
  EXPECT_EQ(rows[0].known, 4);
  EXPECT_EQ(rows[0].zh, "猫");
  EXPECT_EQ(file->stamps(), (std::array<std::string, 3>{"", "new", ""}));
}

// Only our own file is read: anything else is started again empty, and unreadable rows are left
// out.
TEST(WordFieldsFile, AForeignOrDamagedFileStartsAgain) {
  TempDir dir;
  const auto garbage = dir.file("garbage.db");
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened.
  std::ofstream(garbage) << std::string(8192, 'x');
  auto file = WordFieldsFile::open(garbage);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->read("ja").empty());
  ASSERT_TRUE(file->write("ja", std::vector{kCat}, {}));
  EXPECT_EQ(file->read("ja").size(), 1u);

  const auto other = dir.file("other.db");
  {
    Raw raw(other);
    raw.exec("CREATE TABLE word (x); INSERT INTO word VALUES (1); PRAGMA user_version = 7");
  }
  ASSERT_TRUE(WordFieldsFile::open(other));
  {
    Raw raw(other);
    // The query would throw if no table `word` existed, so 0 means the foreign table was replaced
    // by an empty one.
    EXPECT_EQ(raw.one("SELECT count(*) FROM word"), "0");
  }

  const auto odd = dir.file("odd.db");
  {
    auto f = WordFieldsFile::open(odd);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write("ja", std::vector{kCat, kEat, kDog}, {}));
  }
  {
    Raw raw(odd);
    // 9 has a bit beyond the three sources, and a blob is no lemma, so rows 1 and 2 are left out.
    // 300 does not fit the 8-bit accent, but row 3 is still read, without an accent.
    raw.exec(
        "UPDATE word SET known = 9 WHERE id = 1; UPDATE word SET lemma = x'00' WHERE id = 2;"
        "UPDATE word SET accent = 300 WHERE id = 3");
  }
  auto f = WordFieldsFile::open(odd);
  ASSERT_TRUE(f);
  auto dog = kDog;
  dog.accent.reset();
  EXPECT_EQ(f->read("ja"), std::vector{dog});
}

}  // namespace
