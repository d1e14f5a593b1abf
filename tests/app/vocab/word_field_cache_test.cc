// The dictionary fields of the word list kept beside the learning database: a later run takes
// them from there, and looks up only what its own sources do not match.

#include "app/vocab/word_field_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "accent/accent_db.h"
#include "accent/accent_dict.h"
#include "app/state/app_state.h"
#include "app/store_state_fixture.h"
#include "app/vocab/vocab_commands.h"
#include "base/task_runtime.h"
#include "base/unicode.h"
#include "core/clock.h"
#include "core/lang.h"
#include "fixtures/mini_unidic.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"
#include "store/vocab_batch.h"

namespace fs = std::filesystem;
using tessoru::AppState;
using tessoru::VocabRowDto;

namespace {

// The list and add calls take this one fixed clock, so no result depends on the day the tests run.
const tessoru_core::clock::Clock kClock = tessoru_core::clock::Clock::fixed(1709294400);

// Two words and dictionaries small enough that each answer is known in advance. state_ plays the
// first run; restart() builds further runs over the same folder, so whatever a later run knows of
// an earlier one has to come from the files in dir_.
class WordFieldCache : public tessoru_test::StoreStateTest {
 protected:
  WordFieldCache() : StoreStateTest("fields") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    state_.data_root = dir_;
    // The analyser is shared by the whole process. The long-list test reads the same object back
    // through shared().
    ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::mini_unidic_dir()), nullptr);
    // With kernel 2, 食べる read たべる gets accent 2 and 勉強 gets 3, the numbers the tests below expect.
    make_accent(dir_ / "accent.db", 2);
    const auto dict = dir_ / "dict";
    fs::create_directories(dict);
    // A look-up goes from form.key to seq and from there to entry: 勉強 leads to 2 and so to べんきょう.
    tessoru_test::make_db(
        dict / "jmdict.db",
        "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT,"
        " brief TEXT, senses TEXT); CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);"
        "INSERT INTO entry VALUES (1,'たべる',1,'一段动词','to eat','to eat'),"
        "(2,'べんきょう',1,'名词','study','study');"
        "INSERT INTO form VALUES ('食べる',1),('勉強',2);");
    // The Chinese glosses sit in a file of their own and share the seq numbers of jmdict.db. Only
    // jmdict.db is named when the dictionary is opened, so this file has to lie beside it.
    tessoru_test::make_db(dict / "zh-ja.db",
                          "CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL);"
                          "INSERT INTO zh VALUES (1,'吃',3),(2,'学习',3);");
    ::unsetenv("TESSORU_DICT_ZH");
    // The dictionary files must be complete before this call, which opens them.
    open_sources(state_, dir_ / "accent.db");
    eat_ = tessoru::add_vocab(state_, "食べる", "たべる", "ja", "", std::nullopt, kClock).value();
    // The reading is left empty on purpose: the first list still has to find accent 3 for this
    // word.
    study_ = tessoru::add_vocab(state_, "勉強", "", "ja", "", std::nullopt, kClock).value();
  }

  // 食べる has the given kernel for たべる, 勉強 one kernel more.
  static void make_accent(const fs::path& path, int kernel) {
    // 食べる has two rows, so the reading decides: たへる gives 0 and たべる gives the kernel. The edit
    // test relies on this to see a changed reading take effect.
    tessoru_test::make_db(path, std::string(tessoru_test::kAccentSchema) +
                                    "INSERT INTO accent VALUES ('食べる','たへる',0),"
                                    "('食べる','たべる'," +
                                    std::to_string(kernel) + "),('勉強','べんきょう'," +
                                    std::to_string(kernel + 1) + ");");
  }

  // Without an accent path the accent slot stays empty, which is how a run with a missing source
  // is made. A failed ASSERT leaves only this helper, not the calling test.
  void open_sources(AppState& state, const std::optional<fs::path>& accent) {
    if (accent) {
      ASSERT_TRUE(state.accent->emplace(*tessoru_accent_jp::AccentDict::open(*accent)));
    }
    ASSERT_TRUE(
        state.jmdict->emplace(*tessoru_dict_jmdict::JmdictDict::open(dir_ / "dict" / "jmdict.db")));
  }

  // Another run of the application over the same folder: new store and dictionary objects.
  std::unique_ptr<AppState> restart(const std::optional<fs::path>& accent) {
    auto state = std::make_unique<AppState>();
    state->data_root = dir_;
    auto store = tessoru_store::SqliteStore::open(dir_ / "t.db");
    // EXPECT is needed here because ASSERT returns without a value, which a function with a result
    // cannot do.
    EXPECT_TRUE(store);
    if (store) state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    open_sources(*state, accent);
    return state;
  }

  // Changes the kept file behind the application's back, to tell kept fields from found ones.
  void tamper(const std::string& sql) {
    // The word table must already be there, so a test lists the words once before it calls this.
    // make_db runs the statements on the existing file and does not start a new one.
    tessoru_test::make_db(dir_ / tessoru::kWordFieldsFile, sql);
  }

  // The result points into rows, so the list must outlive its use. A temporary list is fine within
  // a single EXPECT, since it lives to the end of that statement.
  const VocabRowDto& row(const std::vector<VocabRowDto>& rows, std::int64_t id) {
    for (const auto& r : rows) {
      if (r.id == id) return r;
    }
    // gtest catches the exception and reports it as a failure of the running test.
    throw std::runtime_error("no row");
  }

  std::int64_t eat_ = 0;
  std::int64_t study_ = 0;
};

TEST_F(WordFieldCache, TheNextRunTakesTheKeptFields) {
  // The first list looks the words up and writes the file that the later run reads.
  const auto first = tessoru::list_vocab(state_, "ja", kClock);
  EXPECT_EQ(row(first, eat_).pos, "verb");
  EXPECT_EQ(row(first, eat_).accent, 2);
  EXPECT_EQ(row(first, eat_).zh, "吃");
  EXPECT_EQ(row(first, study_).accent, 3);
  // No dictionary yields the text 'kept', so seeing it in the later run proves that the field came
  // from the file. The row of 食べる is left alone as a control.
  tamper("UPDATE word SET pos = 'kept' WHERE lemma = '勉強'");

  auto later = restart(dir_ / "accent.db");
  const auto rows = tessoru::list_vocab(*later, "ja", kClock);
  EXPECT_EQ(row(rows, study_).pos, "kept");
  EXPECT_EQ(row(rows, study_).zh, "学习");
  EXPECT_EQ(row(rows, eat_).pos, "verb");
  EXPECT_EQ(row(rows, eat_).accent, 2);
}

TEST_F(WordFieldCache, OnlyTheFieldsOfAnotherDictionaryFileAreLookedUpAgain) {
  (void)tessoru::list_vocab(state_, "ja", kClock);
  tamper("UPDATE word SET pos = 'kept', zh = 'kept'");
  // The new file has other kernels for the same words, 5 and 6 in place of 2 and 3. Fresh accents
  // beside a 'kept' pos and zh show that each source is matched by itself.
  make_accent(dir_ / "accent-2.db", 5);
  auto later = restart(dir_ / "accent-2.db");
  const auto rows = tessoru::list_vocab(*later, "ja", kClock);
  EXPECT_EQ(row(rows, eat_).accent, 5);
  EXPECT_EQ(row(rows, study_).accent, 6);
  EXPECT_EQ(row(rows, eat_).pos, "kept");
  EXPECT_EQ(row(rows, study_).zh, "kept");
}

TEST_F(WordFieldCache, AMissingSourceNeitherShowsNorLosesItsFields) {
  (void)tessoru::list_vocab(state_, "ja", kClock);
  // Neither word has accent 9 in the dictionary, so the last line can tell a kept value from one
  // looked up again.
  tamper("UPDATE word SET accent = 9 WHERE lemma = '勉強'");
  {
    auto without = restart(std::nullopt);
    const auto rows = tessoru::list_vocab(*without, "ja", kClock);
    // The file still holds 9 at this point, but without an accent source the field stays empty.
    EXPECT_EQ(row(rows, study_).accent, std::nullopt);
    EXPECT_EQ(row(rows, study_).zh, "学习");
  }
  auto with = restart(dir_ / "accent.db");
  // The run in between listed the words without an accent source and must not have cleared or
  // replaced the kept value.
  EXPECT_EQ(row(tessoru::list_vocab(*with, "ja", kClock), study_).accent, 9);
}

TEST_F(WordFieldCache, EditedWordsAreLookedUpAgainAndRemovedOnesLeaveTheFile) {
  (void)tessoru::list_vocab(state_, "ja", kClock);
  ASSERT_TRUE(tessoru::edit_vocab(state_, eat_, "食べる", "たへる", ""));
  // The word is removed through the store directly, so its row has to leave the file without a
  // vocabulary command telling the cache.
  ASSERT_TRUE(state_.store->remove_vocab(study_));
  // The new reading たへる selects the other accent row, 0. A stale field would still show 2.
  EXPECT_EQ(row(tessoru::list_vocab(state_, "ja", kClock), eat_).accent, 0);

  auto later = restart(dir_ / "accent.db");
  const auto rows = tessoru::list_vocab(*later, "ja", kClock);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].accent, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / tessoru::kWordFieldsFile).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // group_concat folds the whole table into one text, so a single comparison covers both the
  // number of rows and their content. A row left over from 勉強 would add a second part after a
  // comma.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(id || ':' || reading) FROM word", -1, &s,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
            std::to_string(eat_) + ":たへる");
  // The statement goes first: sqlite3_close refuses to close a connection that still has an open
  // statement.
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// A list long enough for the look-ups to run in several passes side by side: every row has what
// the analyser and the dictionaries say of its word alone, on a first list, on a repeated one and
// on the first list of another run.
TEST_F(WordFieldCache, ALongListHasEachWordsOwnFields) {
  const std::vector<std::string> parts = {"学校", "勉強", "食べる", "テレビ", "見る", "東京",
                                          "本",   "私",   "学生",   "箸",     "天気", "茶",
                                          "水",   "雨",   "日本",   "先生",   "友達", "家",
                                          "駅",   "紅茶", "山",     "部屋",   "田中", "です"};
  const std::vector<std::string> kana = {"",       "がっこう",   "ガッコウ",
                                         "たべる", "べんきょう", "ほん"};
  // The fixed seed and the plain remainder give the same list on every platform; the standard
  // library's distributions may differ between implementations.
  std::mt19937 rng(55);
  const auto pick = [&](const auto& list) { return list[rng() % list.size()]; };
  const auto clip = state_.store->save_clip_at("私は本です。", tessoru_core::lang::Lang::ja, "查",
                                               kClock.today(), std::nullopt);
  ASSERT_TRUE(clip);
  std::string accent_rows, forms, entries, glosses;
  ASSERT_TRUE(state_.store->write_batch([&](tessoru_store::VocabBatch& batch) {
    for (int i = 0; i < 5'000; ++i) {
      tessoru_core::vocab::NewVocab w;
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < n; ++k) w.lemma += pick(parts);
      if (i % 17 == 0) w.lemma += "。";                               // a sentence
      if (i % 29 == 0) w.lemma = "私は本です。" + std::to_string(i);  // a long one
      // The index makes each word unique, since no part contains digits. For i = 29 the word is
      // 私は本です。2929, the index having been added twice.
      w.lemma += std::to_string(i);
      w.reading = pick(kana);
      if (i % 7 == 0) w.source_id = *clip;
      // A word that was not added gets no dictionary rows either.
      if (!batch.add(w, kClock.today())) continue;
      // Numbers from 100 upwards stay clear of entries 1 and 2 from SetUp, which remain in the
      // same file.
      const auto seq = std::to_string(i + 100);
      // Two rows compete for the word: one with a random reading, one with its own reading in
      // hiragana. Their kernels differ for many words, at i = 6 for example 1 against 2, so
      // choosing the wrong row shows.
      if (i % 3 == 0) {
        accent_rows += "('" + w.lemma + "','" + pick(kana) + "'," + std::to_string(i % 5) + "),";
        accent_rows += "('" + w.lemma + "','" + tessoru_base::unicode::kata_to_hira(w.reading) +
                       "'," + std::to_string(i % 4) + "),";
      }
      if (i % 2 == 0) {
        entries += "(" + seq + ",'" + pick(kana) + "、たべる',1,'名词','g','g'),";
        forms += "('" + w.lemma + "'," + seq + "),";
        // Only every second entry gets a gloss, so some words are found in jmdict.db and still
        // have no Chinese text. Word 4 gets 释104.
        if (i % 4 == 0) glosses += "(" + seq + ",'释" + seq + "',3),";
      }
    }
  }));
  const auto sql = [](const std::string& head, std::string values) {
    // The last comma of the collected rows becomes the closing semicolon. The list must not be
    // empty, which the loop above ensures.
    values.back() = ';';
    return head + values;
  };
  make_accent(dir_ / "accent-long.db", 1);
  tessoru_test::make_db(dir_ / "accent-long.db", sql("INSERT INTO accent VALUES ", accent_rows) +
                                                     "CREATE INDEX a ON accent(surface);");
  tessoru_test::make_db(dir_ / "dict" / "jmdict.db", sql("INSERT INTO entry VALUES ", entries) +
                                                         sql("INSERT INTO form VALUES ", forms) +
                                                         "CREATE INDEX f ON form(key);");
  tessoru_test::make_db(dir_ / "dict" / "zh-ja.db",
                        sql("INSERT INTO zh VALUES ", glosses) + "CREATE INDEX z ON zh(seq);");
  // This run starts after the files have been extended, so its dictionaries are opened on the full
  // tables.
  auto state = restart(dir_ / "accent-long.db");
  const auto* analyser = tessoru_lang_ja::shared();

  // The expected fields are worked out here one word at a time, straight from the analyser and the
  // dictionaries, and compared with what list_vocab returned for the row.
  const auto check = [&](const std::vector<VocabRowDto>& rows) {
    // The 5,000 words of the batch and the two from SetUp.
    ASSERT_EQ(rows.size(), 5'002u);
    // These counts keep the loop from passing on empty answers alone. Of the indices 457 are
    // multiples of 17 or 29, 1,667 of 3 and 1,250 of 4, and the limits below lie under those
    // numbers.
    std::size_t sentences = 0, accents = 0, zh = 0;
    for (const auto& r : rows) {
      const bool sentence = r.kind == "sentence";
      sentences += sentence;
      std::string pos;
      if (auto p = analyser->pos(r.term); p && !sentence) pos = tessoru_core::lang::pos_name(*p);
      std::optional<std::uint8_t> accent;
      // Sentences are asked for an accent too; only pos and gloss are withheld from them.
      if (auto a = state->accent->shared()->accent(r.term,
                                                   tessoru_base::unicode::kata_to_hira(r.reading)))
        accent = tessoru_accent_jp::kernel_u8(*a);
      std::optional<std::string> gloss;
      if (!sentence) gloss = state->jmdict->shared()->zh_gloss(r.term, r.reading);
      accents += accent.has_value();
      zh += gloss.has_value();
      ASSERT_EQ(r.pos, pos) << r.term;
      ASSERT_EQ(r.accent, accent) << r.term;
      ASSERT_EQ(r.zh, gloss) << r.term;
    }
    // The fixture reaches every kind of answer.
    EXPECT_GT(sentences, 400u);
    EXPECT_GT(accents, 1'000u);
    EXPECT_GT(zh, 300u);
  };
  tessoru_base::TaskRuntime runtime;
  check(tessoru::list_vocab(*state, "ja", kClock, &runtime));
  check(tessoru::list_vocab(*state, "ja", kClock, &runtime));
  // The rows of the later run are still checked against the dictionaries of state, so state has to
  // stay alive until the end. This list also runs without a task runtime.
  auto later = restart(dir_ / "accent-long.db");
  check(tessoru::list_vocab(*later, "ja", kClock));
}

}  // namespace
