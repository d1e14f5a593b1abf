/*
 * Checks the simple key and value tables of the store (preferences, cached transcriptions, example
 * sentences) and its saved clips. Each test gets a new database file from the fixture and works on
 * it in two ways: through the store, and through a raw connection that looks at the stored columns
 * or plants rows the store would not write itself. For clips, the path runs from a position in a
 * video or document to three columns and back through anchor_from, which decides what counts as a
 * position. The list tests rely on the order in which clips are saved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_core::corpus::ClipSource;
using tessoru_core::corpus::MediaAnchor;
using tessoru_core::lang::Lang;
using tessoru_store::anchor_from;
using tessoru_store::SqliteStore;

// Fails the build, not a test, when the store no longer fits what the core asks of a corpus store.
static_assert(tessoru_core::corpus::CorpusStore<SqliteStore>);

// The members depend on their order: path_ is built from dir_, and store_ comes last so that it is
// destroyed, and its file closed, before dir_ goes.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = open_store(path_);
    // A fatal failure here keeps the test body from running, so the tests use store_ without
    // checking it.
    ASSERT_TRUE(store_);
  }
  TempDir dir_;
  std::filesystem::path path_ = dir_.file("tessoru.db");
  std::unique_ptr<SqliteStore> store_;
};

TEST_F(StoreTest, PreferencesAreUpsertsUnderExactKeys) {
  // A key that was never set answers nothing, which differs from the empty text stored below.
  EXPECT_FALSE(store_->get_pref("never"));
  EXPECT_TRUE(store_->set_pref("empty", ""));
  EXPECT_EQ(store_->get_pref("empty"), "");
  // A default string_view has a null data pointer. SQLite binds a null text pointer as NULL, which
  // the value column refuses, so the store has to pass it on as an empty text.
  EXPECT_TRUE(store_->set_pref("view", std::string_view()));
  EXPECT_EQ(store_->get_pref("view"), "");
  EXPECT_TRUE(store_->set_pref("k", "1"));
  EXPECT_TRUE(store_->set_pref("k", "2"));
  EXPECT_EQ(store_->get_pref("k"), "2");
  EXPECT_EQ(Raw(path_).integer("SELECT COUNT(*) FROM pref WHERE key = 'k'"), 1);
  EXPECT_FALSE(store_->get_pref("K"));
  EXPECT_FALSE(store_->get_pref("k "));
  // Deleting a key that is not there counts as success.
  EXPECT_TRUE(store_->delete_pref("missing"));
  EXPECT_TRUE(store_->delete_pref("k"));
  EXPECT_FALSE(store_->get_pref("k"));
  // Texts that look like SQL are just texts.
  EXPECT_TRUE(store_->set_pref("'; DROP TABLE pref; --", "x'y"));
  EXPECT_EQ(store_->get_pref("'; DROP TABLE pref; --"), "x'y");
}

TEST_F(StoreTest, TranscriptionCacheAndExampleSentences) {
  EXPECT_FALSE(store_->asr_cache_get("m"));
  EXPECT_TRUE(store_->asr_cache_put("m", "{\"cues\":[]}"));
  Raw raw(path_);
  // Sets the time far back, so that the check below can tell whether the second put renews it
  // along with the text.
  raw.exec("UPDATE asr_cache SET updated_at = 1");
  EXPECT_TRUE(store_->asr_cache_put("m", "{\"cues\":[1]}"));
  EXPECT_EQ(store_->asr_cache_get("m"), "{\"cues\":[1]}");
  EXPECT_GE(raw.integer("SELECT updated_at FROM asr_cache WHERE key = 'm'"),
            tessoru_store::now_secs() - 5);

  EXPECT_TRUE(store_->put_ai_sentence(Lang::ja, "猫", "猫がいる。"));
  EXPECT_TRUE(store_->put_ai_sentence(Lang::en, "猫", "A cat."));
  EXPECT_TRUE(store_->put_ai_sentence(Lang::ja, "猫", "猫が寝る。"));
  EXPECT_EQ(store_->get_ai_sentence(Lang::ja, "猫"), "猫が寝る。");
  EXPECT_EQ(store_->get_ai_sentence(Lang::en, "猫"), "A cat.");
  EXPECT_FALSE(store_->get_ai_sentence(Lang::ja, "犬"));
  // The key is language and lemma together: of the three puts, the third replaced the first, and
  // the English one stands beside it.
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM ai_sentence"), 2);
}

// What is read can differ from what was written. A document position is stored without its
// milliseconds, so 55 becomes NULL and reads back as 0; an empty path is stored as it is but reads
// back as no position.
TEST_F(StoreTest, ClipPositionsWriteAndReadBack) {
  struct Case {
    const char* name;
    std::optional<MediaAnchor> anchor;
    std::vector<std::string> columns;  // media_path, media_at_ms, doc_char as stored
    std::optional<MediaAnchor> read;
  };
  const Case cases[] = {
      {"none", std::nullopt, {"NULL", "NULL", "NULL"}, std::nullopt},
      {"video",
       MediaAnchor{"/v/a.mp4", 83'000, std::nullopt},
       {"/v/a.mp4", "83000", "NULL"},
       MediaAnchor{"/v/a.mp4", 83'000, std::nullopt}},
      {"document",
       MediaAnchor{"/d/b.epub", 55, 1'200},
       {"/d/b.epub", "NULL", "1200"},
       MediaAnchor{"/d/b.epub", 0, 1'200}},
      {"empty path", MediaAnchor{"", 10, std::nullopt}, {"", "10", "NULL"}, std::nullopt},
  };
  Raw raw(path_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = store_->save_clip_at("文", Lang::ja, "o", 3, c.anchor);
    ASSERT_TRUE(id);
    EXPECT_EQ(raw.rows("SELECT media_path, media_at_ms, doc_char FROM clip_source WHERE id = " +
                       std::to_string(*id)),
              (std::vector<std::vector<std::string>>{c.columns}));
    const auto clip = store_->clip(*id);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->source, c.read);
    EXPECT_EQ(clip->created_day, 3);
  }
}

// The path is judged first: without one, or with an empty one, the numbers do not matter. Then a
// character of 0 or more, or else a time in milliseconds, must be present. A negative time becomes
// 0, as with -7 and -9.
TEST_F(StoreTest, AnchorFromStoredColumns) {
  using O = std::optional<std::int64_t>;
  const std::optional<std::string> path = "/p";
  EXPECT_EQ(anchor_from(std::nullopt, 5, 5), std::nullopt);
  EXPECT_EQ(anchor_from(std::string(), 5, 5), std::nullopt);
  EXPECT_EQ(anchor_from(path, -7, std::nullopt), (MediaAnchor{"/p", 0, std::nullopt}));
  EXPECT_EQ(anchor_from(path, 9, 4), (MediaAnchor{"/p", 9, 4u}));
  EXPECT_EQ(anchor_from(path, -9, 4), (MediaAnchor{"/p", 0, 4u}));
  // A negative character is no document position; without milliseconds there is no position.
  EXPECT_EQ(anchor_from(path, 9, -1), (MediaAnchor{"/p", 9, std::nullopt}));
  EXPECT_EQ(anchor_from(path, O{}, -1), std::nullopt);
  EXPECT_EQ(anchor_from(path, O{}, O{}), std::nullopt);
  // Numbers keep their low 32 bits.
  EXPECT_EQ(anchor_from(path, (1LL << 32) + 5, std::nullopt), (MediaAnchor{"/p", 5, std::nullopt}));
}

TEST_F(StoreTest, RecentAndSearchAreNewestFirstPerLanguage) {
  std::vector<std::int64_t> ja;
  for (const char* text : {"猫がいる", "犬がいる", "Cat", "猫と犬", "鳥"}) {
    // The clips share one created_day, so newest first has to come from the order in which they
    // were saved.
    ja.push_back(*store_->save_clip_at(text, Lang::ja, "o", 1, std::nullopt));
  }
  const auto en = *store_->save_clip_at("猫 in English", Lang::en, "o", 1, std::nullopt);
  const auto id_list = [](const std::vector<ClipSource>& clips) {
    std::vector<std::int64_t> out;
    for (const auto& c : clips) out.push_back(c.id);
    return out;
  };
  EXPECT_EQ(id_list(store_->recent(Lang::ja, 3)), (std::vector<std::int64_t>{ja[4], ja[3], ja[2]}));
  EXPECT_EQ(id_list(store_->recent(Lang::en, 10)), (std::vector<std::int64_t>{en}));

  // A clip matches if it holds at least one of the terms. The empty term must be skipped: every
  // text contains it, so it would also bring in ja[0] and ja[2].
  const std::vector<std::string> terms = {"", "鳥", "犬"};
  EXPECT_EQ(id_list(store_->clips_containing(Lang::ja, terms, 10)),
            (std::vector<std::int64_t>{ja[4], ja[3], ja[1]}));
  // The limit counts clips over all the terms together, after sorting, so the oldest match, ja[1],
  // drops out.
  EXPECT_EQ(id_list(store_->clips_containing(Lang::ja, terms, 2)),
            (std::vector<std::int64_t>{ja[4], ja[3]}));
  // The clip says "Cat". The search minds case, unlike LIKE in SQLite, which ignores it for ASCII
  // letters.
  const std::vector<std::string> cat = {"cat"};
  EXPECT_TRUE(store_->clips_containing(Lang::ja, cat, 10).empty());
  // Wildcards are plain characters.
  const std::vector<std::string> wild = {"%", "_"};
  EXPECT_TRUE(store_->clips_containing(Lang::ja, wild, 10).empty());
  const std::vector<std::string> empties = {"", ""};
  EXPECT_TRUE(store_->clips_containing(Lang::ja, empties, 10).empty());
  EXPECT_EQ(store_->clips_containing(Lang::ja, terms, 10)[0].lang, Lang::ja);
}

TEST_F(StoreTest, ClipReadersOfOddAndMissingRows) {
  Raw raw(path_);
  raw.exec(
      "INSERT INTO clip_source(id, text, lang, origin, created_day) VALUES(50, 'x', 'fr', 'o', 2)");
  const auto odd = store_->clip(50);
  ASSERT_TRUE(odd);
  // A language code the store does not know reads as Japanese.
  EXPECT_EQ(odd->lang, Lang::ja);
  EXPECT_EQ(store_->clip_text(50), "x");
  EXPECT_FALSE(store_->clip(51));
  EXPECT_FALSE(store_->clip_text(51));
  const auto en = store_->save_clip_at("y", Lang::en, "o", 2, std::nullopt);
  EXPECT_EQ(store_->clip(*en)->lang, Lang::en);
  // A row that cannot be read is left out of lists, and answers nothing alone.
  raw.exec(
      "INSERT INTO clip_source(id, text, lang, origin, created_day) VALUES(60, 'z', 'ja', 'o', "
      "'day')");
  // SQLite keeps a text that is no number as text even in an INTEGER column, so the day of row 60
  // cannot be read as a number.
  EXPECT_FALSE(store_->clip(60));
  // Row 50 is missing here too: it reads as Japanese, but the list selects by the stored code,
  // which is "fr".
  EXPECT_EQ(store_->recent(Lang::ja, 10).size(), 0u);
  // Saving the same text twice gives two rows.
  EXPECT_NE(store_->save_clip_at("y", Lang::en, "o", 2, std::nullopt), en);
}

}  // namespace
