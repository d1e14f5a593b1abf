/*
 * Exercises the vocabulary side of the SQLite store on a new database file for each test: saving
 * and merging words, listing them, editing, removing, and choosing the words to review. A test
 * acts through the store's methods and reads the result back through them; where it needs a row or
 * a count those methods do not give, a second raw connection works on the same file. The day and
 * minute of a review are passed in by the test, so what is due does not depend on when the test
 * runs. The change and deletion times do come from the real clock, so they are compared with a
 * bound and not with a fixed value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/srs.h"
#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_core::vocab::NewVocab;
using tessoru_core::vocab::VocabItem;
using tessoru_store::SqliteStore;
using tessoru_store::Tombstone;

// Checked at compile time: a store that drifts from the interface the core expects stops the build
// before any test runs.
static_assert(tessoru_core::vocab::VocabStore<SqliteStore>);

class VocabTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, which is why the tests use store_
  // without checking it again.
  void SetUp() override {
    store_ = open_store(path_);
    ASSERT_TRUE(store_);
  }
  // A failed save is recorded as a failure but does not stop the test; the id is then 0.
  std::int64_t add(const std::string& lemma, Lang lang = Lang::ja, std::int64_t day = 100) {
    auto id =
        store_->add(NewVocab{.lemma = lemma, .reading = "r", .gloss = "g", .lang = lang}, day);
    EXPECT_TRUE(id) << lemma;
    return id.value_or(0);
  }
  std::vector<std::int64_t> ids(const std::vector<VocabItem>& items) {
    std::vector<std::int64_t> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
  }
  // Each call opens a connection of its own, which closes at the end of the statement using it, so
  // no raw handle stays open while the store writes.
  Raw raw() { return Raw(path_); }

  // The order of these members matters: path_ is built from dir_, and destruction runs backwards,
  // so the store closes before its folder is removed.
  TempDir dir_;
  std::filesystem::path path_ = dir_.file("tessoru.db");
  std::unique_ptr<SqliteStore> store_;
};

TEST_F(VocabTest, NewWordHasAFreshCardDueOnTheGivenDay) {
  const auto clip = store_->save_clip_at("猫だ", Lang::ja, "o", 1, std::nullopt);
  const auto id =
      store_->add({.lemma = "猫", .reading = "ねこ", .gloss = "cat", .source_id = clip}, 19783);
  ASSERT_TRUE(id);
  const auto word = store_->get_vocab(*id);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->lemma, "猫");
  EXPECT_EQ(word->reading, "ねこ");
  EXPECT_EQ(word->gloss, "cat");
  EXPECT_EQ(word->lang, Lang::ja);
  EXPECT_EQ(word->source_id, clip);
  EXPECT_EQ(word->card, tessoru_core::srs::new_card(19783));
  EXPECT_EQ(word->tags, "");
  EXPECT_TRUE(word->learning);
  // The save stamps the time itself; five seconds of slack keep the check from hanging on an exact
  // second.
  EXPECT_GE(word->updated_at, tessoru_store::now_secs() - 5);
  EXPECT_EQ(store_->vocab_id(Lang::ja, "猫"), id);
  // The lookup is exact: the same lemma in another language, or with a space after it, is a
  // different word.
  EXPECT_FALSE(store_->vocab_id(Lang::en, "猫"));
  EXPECT_FALSE(store_->vocab_id(Lang::ja, "猫 "));
}

TEST_F(VocabTest, SavingAgainMergesAndKeepsTheCard) {
  const auto clip = store_->save_clip_at("猫だ", Lang::ja, "o", 1, std::nullopt);
  const auto id =
      store_->add({.lemma = "猫", .reading = "ねこ", .gloss = "cat", .source_id = clip}, 100);
  ASSERT_TRUE(id);
  // Unlike a new card in every part that matters here, so a merge that reset the card to day 999
  // would show.
  const Card card{120, 0, 2.2f, 9, 3, 1};
  ASSERT_TRUE(store_->update_card(*id, card));
  ASSERT_TRUE(store_->set_vocab_tags(*id, "n5, 动物"));
  ASSERT_TRUE(store_->set_vocab_learning(*id, false));
  // Three deletions are pending before the merge: 犬 and 鳥 by real removals, and 猫 by a raw insert,
  // because the word itself has to stay held.
  ASSERT_TRUE(store_->remove_vocab(add("犬")));
  ASSERT_TRUE(store_->add({.lemma = "鳥"}, 1));
  ASSERT_TRUE(store_->remove_vocab(*store_->vocab_id(Lang::ja, "鳥")));
  raw().exec("INSERT INTO sync_tombstone(lang, lemma, deleted_at) VALUES('ja', '猫', 5)");

  // The cases run in order on one row, so each expects what the earlier ones left: the third still
  // has ネコ from the second. An empty field keeps the stored value, while a single space counts as
  // a value and replaces it.
  struct Case {
    NewVocab again;
    const char* reading;
    const char* gloss;
    std::optional<std::int64_t> source;
  };
  const Case cases[] = {
      {{.lemma = "猫"}, "ねこ", "cat", clip},
      {{.lemma = "猫", .reading = "ネコ"}, "ネコ", "cat", clip},
      {{.lemma = "猫", .gloss = "猫咪"}, "ネコ", "猫咪", clip},
      {{.lemma = "猫", .reading = " "}, " ", "猫咪", clip},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_->add(c.again, 999), id);
    const auto word = store_->get_vocab(*id);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->reading, c.reading);
    EXPECT_EQ(word->gloss, c.gloss);
    EXPECT_EQ(word->source_id, c.source);
    EXPECT_EQ(word->card, card);
    EXPECT_EQ(word->tags, "n5, 动物");
    EXPECT_FALSE(word->learning);
  }
  // The merge cancelled the pending deletion of 猫 only.
  const auto left = store_->tombstones();
  std::vector<std::string> lemmas;
  for (const auto& t : left) lemmas.push_back(t.lemma);
  std::sort(lemmas.begin(), lemmas.end());
  EXPECT_EQ(lemmas, (std::vector<std::string>{"犬", "鳥"}));
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM vocab WHERE lemma = '猫'"), 1);
}

TEST_F(VocabTest, LanguagesAreSeparateAndStrangeLanguagesAreHidden) {
  const auto ja = add("pan", Lang::ja);
  const auto en = add("pan", Lang::en);
  EXPECT_NE(ja, en);
  // Written raw because the store's own add takes a Lang, which this test cannot give for 'fr'.
  raw().exec("INSERT INTO vocab(lemma, reading, lang, gloss) VALUES('x', '', 'fr', '')");
  const auto odd = raw().integer("SELECT id FROM vocab WHERE lang = 'fr'");
  EXPECT_FALSE(store_->get_vocab(odd));
  EXPECT_EQ(ids(store_->all(Lang::ja)), (std::vector<std::int64_t>{ja}));
  EXPECT_EQ(ids(store_->all(Lang::en)), (std::vector<std::int64_t>{en}));
  EXPECT_EQ(store_->get_vocab(en)->lang, Lang::en);
}

TEST_F(VocabTest, AllIsNewestFirstAndSkipsUnreadableRows) {
  const auto a = add("a");
  const auto b = add("b");
  const auto c = add("c");
  // A negative interval cannot be a card. The row is left out by itself, and its neighbours are
  // still listed.
  raw().exec("UPDATE vocab SET interval_days = -1 WHERE id = " + std::to_string(b));
  EXPECT_EQ(ids(store_->all(Lang::ja)), (std::vector<std::int64_t>{c, a}));
  EXPECT_FALSE(store_->get_vocab(b));
  // Too large for 32 bits, or a text in ease: unreadable as well.
  raw().exec("UPDATE vocab SET reps = 4294967296 WHERE id = " + std::to_string(a));
  // SQLite lets a text stand in a numeric column of an ordinary table, so the reader has to look
  // at the type of the value as well as its range.
  raw().exec("UPDATE vocab SET ease = 'x' WHERE id = " + std::to_string(c));
  EXPECT_TRUE(store_->all(Lang::ja).empty());
}

TEST_F(VocabTest, ForEachVisitsWhatAllAnswers) {
  // Rows differ in every optional field, so a value left over from the row before would show.
  const auto a = add("a");
  const auto b = add("b");
  add("c");
  add("d", Lang::en);
  raw().exec("UPDATE vocab SET source_id = 7, tags = 'x, y', learning = 0 WHERE id = " +
             std::to_string(a));
  raw().exec("UPDATE vocab SET lapses = -1 WHERE id = " + std::to_string(b));
  std::vector<VocabItem> seen;
  store_->for_each(Lang::ja, [&](const VocabItem& item) { seen.push_back(item); });
  EXPECT_EQ(seen, store_->all(Lang::ja));
  // Of the four words, b is unreadable and d is English, which leaves two. Without this count, two
  // empty lists would also pass as equal.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(VocabTest, RemovalLeavesOneTombstone) {
  const auto id = add("猫");
  // A recording tied to the word; the count of 0 further down shows that it goes together with the
  // word.
  raw().exec("INSERT INTO audio_clip(vocab_id, pcm, sample_rate) VALUES(" + std::to_string(id) +
             ", x'00', 1)");
  EXPECT_FALSE(store_->remove_vocab(9999));
  EXPECT_TRUE(store_->tombstones().empty());

  // Taken before the removal, so the deletion time can be equal or later but not earlier.
  const auto before = tessoru_store::now_secs();
  EXPECT_TRUE(store_->remove_vocab(id));
  EXPECT_FALSE(store_->remove_vocab(id));
  EXPECT_FALSE(store_->get_vocab(id));
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM audio_clip"), 0);
  auto tombs = store_->tombstones();
  ASSERT_EQ(tombs.size(), 1u);
  EXPECT_EQ(tombs[0].lang, "ja");
  EXPECT_EQ(tombs[0].lemma, "猫");
  EXPECT_GE(tombs[0].deleted_at, before);

  // Saved again before a sync: no tombstone. Removed again: one tombstone with the later time.
  const auto again = add("猫");
  EXPECT_TRUE(store_->tombstones().empty());
  // Puts an old tombstone beside a word that is held, so the removal meets a pair that already
  // exists. It must replace the time 1 and not add a second row or keep the old one.
  raw().exec("INSERT INTO sync_tombstone(lang, lemma, deleted_at) VALUES('ja', '猫', 1)");
  EXPECT_TRUE(store_->remove_vocab(again));
  tombs = store_->tombstones();
  ASSERT_EQ(tombs.size(), 1u);
  EXPECT_GE(tombs[0].deleted_at, before);

  // The sync's own removal leaves no tombstone.
  store_->clear_tombstones(tombs);
  EXPECT_TRUE(store_->remove_vocab_synced(add("犬")));
  EXPECT_FALSE(store_->remove_vocab_synced(9999));
  EXPECT_TRUE(store_->tombstones().empty());
}

TEST_F(VocabTest, ClearTombstonesTakesOnlyTheNamedPairs) {
  raw().exec(
      "INSERT INTO sync_tombstone(lang, lemma, deleted_at) VALUES('ja', 'a', 1), ('en', 'a', 2), "
      "('ja', 'b', 3)");
  // An empty list clears nothing; it does not stand for all of them.
  store_->clear_tombstones({});
  EXPECT_EQ(store_->tombstones().size(), 3u);
  // The time is not compared; a pair without a tombstone is ignored.
  const std::vector<Tombstone> list = {{"ja", "a", 999}, {"ja", "zzz", 1}};
  store_->clear_tombstones(list);
  auto left = store_->tombstones();
  // Sorted by time first, so the comparison does not rest on the order in which tombstones are
  // answered.
  std::sort(left.begin(), left.end(), [](auto& x, auto& y) { return x.deleted_at < y.deleted_at; });
  EXPECT_EQ(left, (std::vector<Tombstone>{{"en", "a", 2}, {"ja", "b", 3}}));
}

TEST_F(VocabTest, EditsAnswerWhetherARowChanged) {
  const auto a = add("a");
  const auto b = add("b");
  EXPECT_TRUE(store_->update_vocab(a, "a2", "r2", "g2"));
  EXPECT_EQ(store_->get_vocab(a)->lemma, "a2");
  // Taking another word's lemma breaks the unique index: nothing changes.
  EXPECT_FALSE(store_->update_vocab(a, "b", "x", "x"));
  // The reading "x" was part of the refused update, so "r2" shows that no part of it was kept.
  EXPECT_EQ(store_->get_vocab(a)->reading, "r2");
  EXPECT_FALSE(store_->update_vocab(9999, "z", "", ""));
  EXPECT_FALSE(store_->update_card(9999, Card{}));
  EXPECT_FALSE(store_->set_vocab_tags(9999, "x"));
  EXPECT_FALSE(store_->set_vocab_learning(9999, true));
  // Tags are stored as given, with their spaces and the trailing comma.
  EXPECT_TRUE(store_->set_vocab_tags(b, " a ,b,"));
  EXPECT_EQ(store_->get_vocab(b)->tags, " a ,b,");
  EXPECT_TRUE(store_->set_vocab_learning(b, false));
  EXPECT_FALSE(store_->get_vocab(b)->learning);
}

TEST_F(VocabTest, CardRoundTripsAndSyncedCardKeepsTheCloudTime) {
  const auto id = add("a");
  // 4,294,967,295 is the largest unsigned 32-bit value, which a signed 32-bit read would turn
  // negative.
  const Card card{19790, 28'000'000, 1.3f, 4'294'967'295u, 7, 2};
  ASSERT_TRUE(store_->update_card(id, card));
  EXPECT_EQ(store_->get_vocab(id)->card, card);

  // The row carries the current time from the update before, so 1,000 is a real change of time and
  // is kept.
  ASSERT_TRUE(store_->update_card_synced(id, Card{5, 0, 2.5f, 1, 1, 0}, 1'000));
  EXPECT_EQ(store_->get_vocab(id)->updated_at, 1'000);
  // The same time as stored: the trigger stamps the current time instead.
  const auto before = tessoru_store::now_secs();
  ASSERT_TRUE(store_->update_card_synced(id, Card{6, 0, 2.5f, 1, 1, 0}, 1'000));
  EXPECT_GE(store_->get_vocab(id)->updated_at, before);
  EXPECT_FALSE(store_->update_card_synced(9999, Card{}, 5));
}

TEST_F(VocabTest, DueReadyFollowsTheMinuteRule) {
  const std::int64_t today = 200;
  // The first minute of day 200, since 200 * 1440 = 288,000; minutes count on across days and do
  // not restart at midnight.
  const std::int64_t now = 288'000;
  struct Row {
    const char* lemma;
    std::int64_t due_day;
    std::int64_t relearn;
    bool learning;
  };
  // Saved out of order, so the expected list can only come from sorting: by due day, then by
  // minute, with 0 (no minute) first. A minute equal to now is already ready; one minute later is
  // not.
  const Row rows[] = {
      {"later_minute", today, now + 1, true},  {"no_minute", today, 0, true},
      {"minute_now", today, now, true},        {"yesterday", today - 1, 0, true},
      {"tomorrow", today + 1, 0, true},        {"not_learning", today - 5, 0, false},
      {"early_minute", today, now - 30, true}, {"yesterday_minute", today - 1, now - 1, true},
  };
  for (const auto& r : rows) {
    const auto id = add(r.lemma);
    ASSERT_TRUE(store_->update_card(id, Card{r.due_day, r.relearn, 2.5f, 1, 0, 0}));
    ASSERT_TRUE(store_->set_vocab_learning(id, r.learning));
  }
  add("en_word", Lang::en, today);
  std::vector<std::string> order;
  for (const auto& item : store_->due_ready(Lang::ja, today, now)) order.push_back(item.lemma);
  EXPECT_EQ(order, (std::vector<std::string>{"yesterday", "yesterday_minute", "no_minute",
                                             "early_minute", "minute_now"}));

  // The first words of the same list, and the count of all of them.
  const auto all = store_->due_ready(Lang::ja, today, now);
  // No limit, none, fewer than the five ready words, and more than there are. The total stays 5 in
  // each case, even when the list itself is empty.
  for (const std::optional<std::size_t> limit :
       {std::optional<std::size_t>{}, std::optional<std::size_t>{0}, std::optional<std::size_t>{2},
        std::optional<std::size_t>{99}}) {
    const auto first = store_->due_ready_first(Lang::ja, today, now, limit);
    const auto n = std::min(limit.value_or(all.size()), all.size());
    EXPECT_EQ(first.first, std::vector<VocabItem>(all.begin(), all.begin() + n));
    EXPECT_EQ(first.total, all.size());
  }

  // A word waiting for its minute counts as due today; the minute plays no part in the counts.
  EXPECT_EQ(store_->due_counts(Lang::ja, today, 7), (tessoru_store::DueCounts{6, 7, 7}));
  // In the Japanese counts above, six words are due by day 200, "tomorrow" joins them within seven
  // days, and seven are being learned; "not_learning" is in none of the three.
  EXPECT_EQ(store_->due_counts(Lang::en, today, 7), (tessoru_store::DueCounts{1, 1, 1}));
  // On day 190 with no days ahead nothing is due yet, but the third count stays at 7 because it
  // does not look at the day.
  EXPECT_EQ(store_->due_counts(Lang::ja, today - 10, 0), (tessoru_store::DueCounts{0, 0, 7}));
}

TEST_F(VocabTest, AgainAtMidnightIsOfferedTheNextDayOnceItsMinuteHasPassed) {
  // Graded again at 23:55 on day 200: due that day, relearn minute 00:05 on day 201.
  const std::int64_t graded_minute = 201 * 1440 - 5;
  const auto id = add("夜");
  const Card again = tessoru_core::srs::schedule(
      store_->get_vocab(id)->card, tessoru_core::srs::Grade::again, 200, graded_minute);
  ASSERT_TRUE(store_->update_card(id, again));
  EXPECT_TRUE(store_->due_ready(Lang::ja, 200, graded_minute + 9).empty());
  // The day has turned but the minute has not come, so the due day alone is not enough; one minute
  // later the word is offered.
  EXPECT_TRUE(store_->due_ready(Lang::ja, 201, graded_minute + 9).empty());
  EXPECT_EQ(store_->due_ready(Lang::ja, 201, graded_minute + 10).size(), 1u);
}

TEST_F(VocabTest, PracticedRecentNeedsASuccessfulReview) {
  struct Row {
    const char* lemma;
    std::int64_t due_day;
    std::uint32_t reps;
    bool learning;
  };
  // "r0" has no successful review and "off" is not being learned, so both stay out although their
  // due days are the lowest. The rest come by due day, 40 before 50; of the two on day 40, c,
  // saved later and with more reviews, leads.
  const Row rows[] = {
      {"r0", 1, 0, true}, {"a", 50, 2, true},   {"b", 40, 1, true},
      {"c", 40, 3, true}, {"off", 1, 5, false},
  };
  for (const auto& r : rows) {
    const auto id = add(r.lemma);
    ASSERT_TRUE(store_->update_card(id, Card{r.due_day, 0, 2.5f, 3, r.reps, 0}));
    ASSERT_TRUE(store_->set_vocab_learning(id, r.learning));
  }
  std::vector<std::string> order;
  for (const auto& item : store_->practiced_recent(Lang::ja, 10)) order.push_back(item.lemma);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(store_->practiced_recent(Lang::ja, 2).size(), 2u);
  EXPECT_TRUE(store_->practiced_recent(Lang::ja, 0).empty());
}

}  // namespace
