/*
 * Exercises the vocabulary commands, from saving, editing and grading words to the due list, the
 * statistics and the word list, through the state object and a real SQLite store. Tests set up
 * cards and counters directly in the store, call a command with a fixed clock, then compare its
 * answer or read the row back. Days are counted relative to kDay and relearning waits in minutes
 * relative to kMinute, so results do not depend on when the tests run. The last test also fills
 * the accent and JMdict slots and the process-wide analyser, so its checks without dictionaries
 * have to come first.
 */
#include "app/vocab/vocab_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accent/accent_db.h"
#include "accent/accent_dict.h"
#include "app/state/app_state.h"
#include "app/store_state_fixture.h"
#include "base/json_writer.h"
#include "base/task_runtime.h"
#include "core/clock.h"
#include "fixtures/mini_unidic.h"
#include "jmdict/jmdict_dict.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru::AppState;
using tessoru::SessionReview;
using tessoru_core::clock::Clock;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;

namespace {

// 2024-03-01 12:00 UTC; the day number is read through the same local-time rule as the commands.
constexpr std::int64_t kNow = 1709294400;
const Clock kClock = Clock::fixed(kNow);
// A local day number, so it follows the machine's time zone, while kMinute simply counts minutes
// since the epoch. Expected values are written as offsets from these two and hold in any zone.
const std::int64_t kDay = tessoru_core::clock::local_day(kNow);
const std::int64_t kMinute = kNow / 60;

class VocabCommands : public tessoru_test::StoreStateTest {
 protected:
  VocabCommands() : StoreStateTest("vocab") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    state_.data_root = dir_;
  }

  tessoru_store::SqliteStore& store() { return *state_.store; }

  std::int64_t add(const std::string& lemma, const std::string& reading = "",
                   const std::string& lang = "ja") {
    // The function returns a value, so a fatal assertion cannot be used here. A failed add is
    // recorded, and the caller goes on with id 0.
    auto id = tessoru::add_vocab(state_, lemma, reading, lang, "", std::nullopt, kClock);
    EXPECT_TRUE(id) << lemma;
    return id.value_or(0);
  }
  // A word whose card was reviewed before: due `due_offset` days from today.
  std::int64_t add_reviewed(const std::string& lemma, std::int64_t due_offset,
                            std::uint32_t interval = 3, std::uint32_t reps = 2) {
    const auto id = add(lemma);
    // Writes the card straight to the store, because grading would also raise the recall counters
    // that some tests compare. Fields not named here keep the defaults of Card.
    EXPECT_TRUE(store().update_card(
        id, Card{.due_day = kDay + due_offset, .interval_days = interval, .reps = reps}));
    return id;
  }
};

// Order and duplicates are kept, as the second "a" shows. The ideographic space U+3000 is trimmed
// like an ordinary blank.
TEST(SplitTags, PiecesAreTrimmedAndEmptyOnesDropped) {
  const struct {
    const char* text;
    std::vector<std::string> tags;
  } cases[] = {
      {"a, b,,a ,", {"a", "b", "a"}},
      {"", {}},
      {" , ,", {}},
      {"N5", {"N5"}},
      {"\u3000动词\u3000,日常", {"动词", "日常"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tessoru::split_tags(c.text), c.tags) << c.text;
}

// Blanks around the number, U+3000 and tab included, and a single leading plus are accepted. Zero,
// a minus sign, a fraction or any other text means no limit rather than an error. The last two
// rows mark the edge of the range: the largest 64-bit value is still a limit, and one more
// overflows into no limit.
TEST(ReviewLimit, OnlyPositiveWholeNumbersLimit) {
  const struct {
    std::optional<std::string> pref;
    std::optional<std::uint64_t> limit;
  } cases[] = {
      {"5", 5},
      {" 5 ", 5},
      {"+5", 5},
      {"\u30005\t", 5},
      {"007", 7},
      {"0", {}},
      {"-5", {}},
      {"5.0", {}},
      {"five", {}},
      {"", {}},
      {std::nullopt, {}},
      {"++5", {}},
      {"+", {}},
      {"+ 5", {}},
      {"5 5", {}},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tessoru::review_limit(c.pref), c.limit) << c.pref.value_or("(absent)");
  }
}

// Without a database the commands answer with empty values of the usual shape and report no error.
// activity14 still has its 14 entries, and recallRate is -1, which keeps "no attempts" apart from
// a real rate of 0.
TEST_F(VocabCommands, WithoutStoreEveryCommandAnswersItsPlaceholder) {
  state_.store.reset();
  EXPECT_EQ(tessoru::add_vocab(state_, "猫", "ねこ", "ja", "cat", 3, kClock), std::nullopt);
  EXPECT_FALSE(tessoru::edit_vocab(state_, 1, "猫", "", ""));
  EXPECT_EQ(tessoru::vocab_id_for(state_, "猫", "ja"), std::nullopt);
  EXPECT_TRUE(tessoru::list_vocab(state_, "ja", kClock).empty());
  EXPECT_TRUE(tessoru::due_vocab(state_, "ja", kClock).empty());
  EXPECT_FALSE(tessoru::grade_vocab(state_, 1, "good", kClock));
  EXPECT_EQ(tessoru::review_preview(state_, 1, kClock), std::nullopt);
  EXPECT_EQ(tessoru_base::json::to_json(tessoru::today(state_, "ja", kClock)),
            R"({"due":[],"reviewCount":0,"newCount":0,"doneToday":0,"dueTotal":0})");
  EXPECT_EQ(tessoru_base::json::to_json(tessoru::stats(state_, "ja", kClock)),
            R"({"streak":0,"todaySpeak":0,"weekSpeak":0,"newCount":0,"learningCount":0,)"
            R"("knownCount":0,"dueToday":0,"dueWeek":0,"dueTotal":0,)"
            R"("activity14":[0,0,0,0,0,0,0,0,0,0,0,0,0,0],"recallRate":-1,"recallOk":0,)"
            R"("recallTry":0})");
}

TEST_F(VocabCommands, SavingTheSameLemmaMergesAndKeepsTheCard) {
  const auto clip = store().save_clip_at("猫がいる。", Lang::ja, "查", kDay, std::nullopt);
  ASSERT_TRUE(clip);
  const auto id = tessoru::add_vocab(state_, "猫", "ねこ", "ja", "cat", *clip, kClock);
  ASSERT_TRUE(id);
  // Values a new card would not have, so a save that reset the card would show in the comparisons
  // below.
  const Card reviewed{.due_day = kDay + 6, .ease = 2.6f, .interval_days = 6, .reps = 2};
  ASSERT_TRUE(store().update_card(*id, reviewed));

  // Empty texts and a null source keep what is stored.
  EXPECT_EQ(tessoru::add_vocab(state_, "猫", "", "ja", "", std::nullopt, kClock), id);
  auto word = store().get_vocab(*id);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->reading, "ねこ");
  EXPECT_EQ(word->gloss, "cat");
  // The source clip given with the first save is still linked, although the second save passed
  // none.
  EXPECT_EQ(word->source_id, clip);
  EXPECT_EQ(word->card, reviewed);

  // Given texts replace; the arguments are stored as sent, blanks included.
  EXPECT_EQ(tessoru::add_vocab(state_, "猫", "ネコ", "xx", " 猫咪 ", std::nullopt, kClock), id);
  // The call above passed the language "xx" and got the same id back, so add_vocab treats an
  // unknown code as Japanese.
  word = store().get_vocab(*id);
  EXPECT_EQ(word->reading, "ネコ");
  EXPECT_EQ(word->gloss, " 猫咪 ");
  // The same lemma in English is another word, and a lemma between blanks is another lemma.
  EXPECT_NE(tessoru::add_vocab(state_, "猫", "", "en", "", std::nullopt, kClock), id);
  EXPECT_NE(tessoru::add_vocab(state_, " 猫", "", "ja", "", std::nullopt, kClock), id);
  EXPECT_EQ(word->card, reviewed);
}

// Unlike add_vocab, which stores its texts as sent, edit_vocab trims the lemma, reading and gloss,
// with tab and U+3000 counting as blanks. The card and the tags are set first to show that an edit
// leaves them alone.
TEST_F(VocabCommands, EditTrimsAndNeverLeavesAWordWithoutItsTerm) {
  const auto id = add("食べ");
  const auto other = add("飲む");
  const Card reviewed{.due_day = kDay + 2, .interval_days = 2, .reps = 1};
  ASSERT_TRUE(store().update_card(id, reviewed));
  ASSERT_TRUE(store().set_vocab_tags(id, "a,b"));

  EXPECT_TRUE(tessoru::edit_vocab(state_, id, " 食べる\u3000", "\tたべる ", " to eat "));
  auto word = store().get_vocab(id);
  EXPECT_EQ(word->lemma, "食べる");
  EXPECT_EQ(word->reading, "たべる");
  EXPECT_EQ(word->gloss, "to eat");
  EXPECT_EQ(word->card, reviewed);
  EXPECT_EQ(word->tags, "a,b");

  // A blank lemma, a lemma another word has, or an unknown id: false, nothing changes.
  for (const char* lemma : {"", " \u3000 "}) {
    EXPECT_FALSE(tessoru::edit_vocab(state_, id, lemma, "x", "y")) << lemma;
  }
  // 飲む already belongs to the other word. Two words of one language cannot share a lemma, so the
  // edit is refused and the words are not merged.
  EXPECT_FALSE(tessoru::edit_vocab(state_, id, "飲む", "x", "y"));
  EXPECT_FALSE(tessoru::edit_vocab(state_, other + 100, "猫", "", ""));
  // Compares the whole row, so a refused edit that had already written the reading "x" or the
  // gloss "y" would be caught.
  EXPECT_EQ(store().get_vocab(id), word);

  // The look-up trims its lemma and reads any language but "en" as Japanese.
  for (const char* lang : {"ja", "", "JA", "xx"}) {
    EXPECT_EQ(tessoru::vocab_id_for(state_, " 食べる ", lang), id) << lang;
  }
  EXPECT_EQ(tessoru::vocab_id_for(state_, "食べる", "en"), std::nullopt);
}

TEST_F(VocabCommands, TodayCutsToTheDailyLimit) {
  // The minus binds before the remainder, so the offsets run 0, -1, -2, 0 and so on. All twelve
  // words are due today or overdue by at most two days.
  for (int i = 0; i < 12; ++i) add_reviewed("w" + std::to_string(i), -i % 3);
  const struct {
    const char* limit;
    std::size_t rows;
  } cases[] = {{"5", 5},    {" 5 ", 5}, {"+5", 5}, {"0", 12}, {"-5", 12},
               {"5.0", 12}, {"五", 12}, {"", 12},  {"40", 12}};
  // due_total is the count before the cut and stays at 12, while the review and new counts cover
  // only the rows that were kept. A limit of 40 is above the total and changes nothing.
  for (const auto& c : cases) {
    ASSERT_TRUE(store().set_pref("daily_review_limit", c.limit));
    const auto t = tessoru::today(state_, "ja", kClock);
    EXPECT_EQ(t.due.size(), c.rows) << c.limit;
    EXPECT_EQ(t.due_total, 12u) << c.limit;
    EXPECT_EQ(t.review_count + t.new_count, c.rows) << c.limit;
  }
  EXPECT_TRUE(tessoru::today(state_, "en", kClock).due.empty());
}

TEST_F(VocabCommands, TodayCountsDescribeTheKeptRowsInDueOrder) {
  // Due order is due day, then relearn minute, then id.
  const auto r1 = add_reviewed("r1", -2);
  const auto n1 = add("n1");
  const auto n2 = add("n2");
  const auto r2 = add_reviewed("r2", -1);
  const auto n3 = add("n3");
  // Five words are due and one has to go. r1 and r2 are overdue and come first, the three new
  // words are due today and follow by id, so n3 is the one cut.
  ASSERT_TRUE(store().set_pref("daily_review_limit", "4"));
  ASSERT_TRUE(store().bump_stat(kDay, "recall_try", 3));
  ASSERT_TRUE(store().bump_stat(kDay - 1, "recall_try", 5));

  const auto t = tessoru::today(state_, "ja", kClock);
  std::vector<std::int64_t> ids;
  for (const auto& row : t.due) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{r1, r2, n1, n2}));
  EXPECT_EQ(t.new_count, 2u);
  EXPECT_EQ(t.review_count, 2u);
  EXPECT_EQ(t.due_total, 5u);
  // Only today's 3 attempts count as done, not the 5 of the day before.
  EXPECT_EQ(t.done_today, 3);
  // Overdue days are negative: r1 was due two days ago.
  EXPECT_EQ(t.due.front().due_in, -2);
  EXPECT_EQ(t.due.front().status, "learning");
  (void)n3;
}

// Four words, each there for one rule: one waiting to be relearned, one excluded from reviews, one
// due exactly a week ahead and one a day beyond that.
TEST_F(VocabCommands, RelearningAndExcludedWordsInTodayAndStats) {
  const auto forgotten = add("忘れた");
  const auto excluded = add_reviewed("除外", -1, 30, 6);
  add_reviewed("来週", 7, 25, 5);
  add_reviewed("再来週", 8, 3, 1);
  ASSERT_TRUE(store().set_vocab_learning(excluded, false));
  // Forgotten a minute ago: waits until minute + 9.
  ASSERT_TRUE(tessoru::grade_vocab(state_, forgotten, "again", Clock::fixed(kNow - 60)));

  // The forgotten word was graded at minute - 1 and waits ten minutes, so it is not due yet. The
  // excluded word is overdue but never offered.
  EXPECT_TRUE(tessoru::today(state_, "ja", kClock).due.empty());
  EXPECT_TRUE(tessoru::due_vocab(state_, "ja", kClock).empty());
  // Exactly the minute at which the wait ends, which already counts as due.
  const auto later = Clock::fixed(kNow + 9 * 60);
  const auto due = tessoru::due_vocab(state_, "ja", later);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(tessoru_base::json::to_json(due), R"([{"id":)" + std::to_string(forgotten) +
                                                  R"(,"lemma":"忘れた","reading":"","gloss":"",)" +
                                                  R"("due_day":)" + std::to_string(kDay) +
                                                  R"(,"reps":0}])");

  const auto s = tessoru::stats(state_, "ja", kClock);
  EXPECT_EQ(s.due_today, 1);  // the forgotten word, its minute ignored
  // The forgotten word and 来週, which is due in 7 days, so the seventh day is included. 再来週 at 8
  // days appears only in the total, and the excluded word is in none of the three due counts.
  EXPECT_EQ(s.due_week, 2);
  EXPECT_EQ(s.due_total, 3);
  // Every word counts by status, the excluded one as well.
  EXPECT_EQ(s.new_count, 0);
  EXPECT_EQ(s.learning_count, 2);  // the forgotten word (interval 1, reps 0) and 再来週
  // 除外 with an interval of 30 days and 来週 with 25.
  EXPECT_EQ(s.known_count, 2);
}

TEST_F(VocabCommands, StatsCountsOverTheirWindows) {
  // Recalls: 30 days back from today count, the 31st does not.
  ASSERT_TRUE(store().bump_stat(kDay, "recall_try", 2));
  ASSERT_TRUE(store().bump_stat(kDay - 29, "recall_try", 1));
  ASSERT_TRUE(store().bump_stat(kDay - 29, "recall_ok", 2));
  ASSERT_TRUE(store().bump_stat(kDay - 30, "recall_try", 50));
  // Speaking: yesterday and the day before, another device today, nothing 14 days back.
  ASSERT_TRUE(store().bump_stat(kDay - 1, "speak", 4));
  ASSERT_TRUE(store().bump_stat(kDay - 2, "speak", 1));
  ASSERT_TRUE(store().bump_stat(kDay - 6, "speak", 10));
  ASSERT_TRUE(store().bump_stat(kDay - 7, "speak", 100));
  ASSERT_TRUE(store().bump_stat(kDay - 14, "speak", 1000));

  auto s = tessoru::stats(state_, "ja", kClock);
  // 2 today plus 1 from 29 days back. The 50 attempts from 30 days back lie outside the window.
  EXPECT_EQ(s.recall_try, 3);
  EXPECT_EQ(s.recall_ok, 2);
  // 2 of 3 is 66.67 percent, cut down to a whole number and not rounded up.
  EXPECT_EQ(s.recall_rate, 66);
  // The streak counts back from today, so it is 0 until there is speaking today, even though the
  // two days before have some.
  EXPECT_EQ(s.streak, 0);
  EXPECT_EQ(s.today_speak, 0);
  // Today and the six days before it: 4 + 1 + 10. The 100 from seven days back is left out.
  EXPECT_EQ(s.week_speak, 15);
  // Oldest day first, today last, so the entry at index i belongs to day kDay - 13 + i. The 100
  // from seven days back lands at index 6, and the 1000 from fourteen days back just misses the
  // list.
  EXPECT_EQ(s.activity14, (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0, 100, 10, 0, 0, 0, 1, 4, 0}));

  ASSERT_TRUE(store().apply_remote_stat("phone", {kDay, "speak", 2, kNow}));
  s = tessoru::stats(state_, "ja", kClock);
  // The two practices from the phone count like local ones. Today now links up with the two days
  // before it, and the empty third day back ends the streak at 3.
  EXPECT_EQ(s.streak, 3);
  EXPECT_EQ(s.today_speak, 2);
  EXPECT_EQ(s.activity14.back(), 2);
}

TEST_F(VocabCommands, GradingReschedulesCountsAndClearsPendingReviews) {
  const auto id = add("猫", "ねこ");
  const auto other = add("犬");
  // 猫 is listed twice on purpose: grading it has to remove both of its entries and leave the one
  // for 犬.
  state_.session_reviews.with([&](auto& r) { r = {{id, "猫"}, {other, "犬"}, {id, "猫"}}; });
  const auto before = store().get_vocab(id);

  // Not a grade: nothing is written, the pending reviews stay.
  for (const char* rating : {"Good", "good ", "", "ok"}) {
    // Ratings are matched exactly. Unlike a lemma, a rating is not trimmed, and upper case is not
    // accepted.
    EXPECT_FALSE(tessoru::grade_vocab(state_, id, rating, kClock)) << rating;
  }
  EXPECT_FALSE(tessoru::grade_vocab(state_, other + 100, "good", kClock));
  EXPECT_EQ(store().get_vocab(id), before);
  // A refused grade must not count as a recall attempt either.
  EXPECT_EQ(tessoru::stats(state_, "ja", kClock).recall_try, 0);
  EXPECT_EQ(state_.session_reviews.with_or(std::size_t{0}, [](auto& r) { return r.size(); }), 3u);

  EXPECT_TRUE(tessoru::grade_vocab(state_, id, "again", kClock));
  const auto after = store().get_vocab(id);
  // A forgotten word returns after ten minutes on the same clock, which the due list compares by
  // the minute.
  EXPECT_EQ(after->card.relearn_at_minute, kMinute + 10);
  EXPECT_EQ(after->card.lapses, 1u);
  auto s = tessoru::stats(state_, "ja", kClock);
  EXPECT_EQ(s.recall_try, 1);
  // "again" counts as an attempt but not as a success, while "easy" below raises both counters.
  EXPECT_EQ(s.recall_ok, 0);
  const auto left =
      state_.session_reviews.with_or(std::vector<SessionReview>{}, [](auto& r) { return r; });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].word_id, other);

  // A word excluded from reviews can still be graded.
  ASSERT_TRUE(store().set_vocab_learning(other, false));
  EXPECT_TRUE(tessoru::grade_vocab(state_, other, "easy", kClock));
  s = tessoru::stats(state_, "ja", kClock);
  EXPECT_EQ(s.recall_try, 2);
  EXPECT_EQ(s.recall_ok, 1);
  // The same four days that the preview of a new word shows as its last entry.
  EXPECT_EQ(store().get_vocab(other)->card.interval_days, 4u);
}

// One entry per rating. The first and the last match what grading a new word with "again" and
// "easy" does: ten minutes and four days.
TEST_F(VocabCommands, ReviewPreviewOfANewWord) {
  const auto id = add("猫");
  const auto preview = tessoru::review_preview(state_, id, kClock);
  ASSERT_TRUE(preview);
  EXPECT_EQ(tessoru_base::json::to_json(*preview),
            R"([{"unit":"min","n":10},{"unit":"day","n":1},{"unit":"day","n":2},)"
            R"({"unit":"day","n":4}])");
  EXPECT_EQ(tessoru::review_preview(state_, id + 1, kClock), std::nullopt);
}

// A sentence saved whole from a video or a document is its own saved sentence: a sentence however
// short, while a word saved with a sentence stays a word.
TEST_F(VocabCommands, ASentenceSavedWholeIsASentence) {
  // Both clips hold the same sentence. The kind depends on whether the word's term equals the text
  // of its linked clip, so 雨が降る becomes a sentence without any closing punctuation, while 雨 stays
  // a word.
  const auto cue = store().save_clip_at("雨が降る", Lang::ja, "视频:a", kDay, std::nullopt);
  const auto around = store().save_clip_at("雨が降る", Lang::ja, "查", kDay, std::nullopt);
  ASSERT_TRUE(cue && around);
  ASSERT_TRUE(tessoru::add_vocab(state_, "雨が降る", "", "ja", "", *cue, kClock));
  ASSERT_TRUE(tessoru::add_vocab(state_, "雨", "あめ", "ja", "", *around, kClock));
  const auto rows = tessoru::list_vocab(state_, "ja", kClock);
  ASSERT_EQ(rows.size(), 2u);
  // The list has the newest word first, the reverse of the order of saving.
  EXPECT_EQ(rows[0].term, "雨");
  EXPECT_EQ(rows[0].kind, "word");
  EXPECT_EQ(rows[1].term, "雨が降る");
  EXPECT_EQ(rows[1].kind, "sentence");
}

// The one test of this program that touches the process-wide analyser: first while it is still
// loading, then once it is ready.
TEST_F(VocabCommands, ListRowsWithAndWithoutDictionaries) {
  const auto clip =
      store().save_clip_at("昨日ケーキを食べた。", Lang::ja, "查", kDay, std::nullopt);
  ASSERT_TRUE(clip);
  // Saved without a clip, so nothing but the term itself can mark it as a sentence.
  const auto sentence = add("いい天気ですね。");
  const auto eat = tessoru::add_vocab(state_, "食べる", "タベル", "ja", "吃", *clip, kClock);
  const auto study = add("勉強");
  ASSERT_TRUE(eat);
  // Stored as one string, blanks and empty pieces included. The list has to return it split and
  // trimmed, as two tags.
  ASSERT_TRUE(store().set_vocab_tags(*eat, "动词, N5,,"));
  ASSERT_TRUE(store().update_card(*eat, Card{.due_day = kDay + 9, .interval_days = 10, .reps = 3}));

  // Calls list_vocab anew each time, so the same expression shows the rows before and after the
  // dictionaries are filled.
  const auto json = [&] {
    return tessoru_base::json::to_json(tessoru::list_vocab(state_, "ja", kClock));
  };
  // The bare rows are what the store alone can give: no part of speech, a null accent and no zh
  // key. The expected rows with dictionaries are derived from them further down, so any other
  // field that changed would be caught.
  const std::string bare_sentence = R"({"id":)" + std::to_string(sentence) +
                                    R"(,"term":"いい天気ですね。","reading":"","gloss":"",)"
                                    R"("status":"new","reps":0,"dueIn":0,"mastery":0,)"
                                    R"("kind":"sentence","pos":"","accent":null,"example":"",)"
                                    R"("sourceId":null,"tags":[],"learning":true})";
  const std::string bare_eat = R"({"id":)" + std::to_string(*eat) +
                               R"(,"term":"食べる","reading":"タベル","gloss":"吃",)"
                               R"("status":"learning","reps":3,"dueIn":9,"mastery":47,)"
                               R"("kind":"word","pos":"","accent":null,)"
                               R"("example":"昨日ケーキを食べた。","sourceId":)" +
                               std::to_string(*clip) + R"(,"tags":["动词","N5"],"learning":true})";
  const std::string bare_study = R"({"id":)" + std::to_string(study) +
                                 R"(,"term":"勉強","reading":"","gloss":"","status":"new",)"
                                 R"("reps":0,"dueIn":0,"mastery":0,"kind":"word","pos":"",)"
                                 R"("accent":null,"example":"","sourceId":null,"tags":[],)"
                                 R"("learning":true})";
  // Newest first; nothing loaded yet.
  ASSERT_EQ(tessoru_lang_ja::shared(), nullptr);
  EXPECT_EQ(json(), "[" + bare_study + "," + bare_eat + "," + bare_sentence + "]");

  // The dictionaries: 食べる has two accent rows (the reading picks the second), 勉強 one; JMdict
  // has glosses for both and for the sentence, which a sentence never shows.
  const auto accent_path = dir_ / "accent.db";
  // The readings here are in hiragana while the word was saved as タベル, so choosing the right row
  // means comparing the two kana scripts as equal.
  tessoru_test::make_db(accent_path,
                        "CREATE TABLE accent (surface TEXT, reading TEXT, accent INTEGER);"
                        "INSERT INTO accent VALUES ('食べる','たへる',0),('食べる','たべる',2),"
                        "('勉強','べんきょう',0),('いい天気ですね。','いいてんきですね',1);");
  const auto dict = dir_ / "dict";
  fs::create_directories(dict);
  // A form leads to an entry through seq, and the Chinese glosses in the second database use the
  // same seq. The sentence gets an entry as well, so that its missing zh key later on is a
  // decision and not a failed look-up.
  tessoru_test::make_db(
      dict / "jmdict.db",
      "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT,"
      " brief TEXT, senses TEXT);"
      "CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);"
      "INSERT INTO entry VALUES (1,'たべる',1,'一段动词','to eat','to eat'),"
      "(2,'べんきょう',1,'名词','study','study'),(3,'いいてんきですね',0,'','','');"
      "INSERT INTO form VALUES ('食べる',1),('勉強',2),('いい天気ですね。',3);");
  // Lies beside jmdict.db. Only the path of jmdict.db is passed to open, so has_chinese shows that
  // this file was found as well.
  tessoru_test::make_db(dict / "zh-ja.db",
                        "CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL);"
                        "INSERT INTO zh VALUES (1,'吃;食用',3),(2,'学习',3),(3,'天气真好',3);");
  ::unsetenv("TESSORU_DICT_ZH");
  ASSERT_TRUE(state_.accent->emplace(*tessoru_accent_jp::AccentDict::open(accent_path)));
  auto jm = tessoru_dict_jmdict::JmdictDict::open(dict / "jmdict.db");
  ASSERT_TRUE(jm && jm->has_chinese());
  ASSERT_TRUE(state_.jmdict->emplace(std::move(*jm)));
  // This sets process-wide state, so the checks of the bare rows had to be made before it.
  ASSERT_NE(tessoru_lang_ja::init_shared(tessoru_test::mini_unidic_dir()), nullptr);

  // Fills the dictionary fields of a bare row. 8 and 13 are the lengths of the two searched texts,
  // and zh goes in just before the closing brace, which makes it the last key.
  const auto with = [](std::string row, const std::string& pos, const std::string& accent,
                       const std::string& zh) {
    row.replace(row.find(R"("pos":"")"), 8, R"("pos":")" + pos + R"(")");
    row.replace(row.find(R"("accent":null)"), 13, R"("accent":)" + accent);
    if (!zh.empty()) row.insert(row.size() - 1, R"(,"zh":")" + zh + R"(")");
    return row;
  };
  // This JSON type sorts its keys, so the comparisons below ignore their order. The order is
  // checked separately with ordered_json.
  const auto rows = nlohmann::json::parse(json());
  ASSERT_EQ(rows.size(), 3u);
  // 勉強 was saved without a reading and still gets its accent from the only row for that term.
  EXPECT_EQ(rows[0].dump(), nlohmann::json::parse(with(bare_study, "noun", "0", "学习")).dump());
  // Accent 2 comes from the たべる row. Taking the first row for the term would give 0.
  EXPECT_EQ(rows[1].dump(), nlohmann::json::parse(with(bare_eat, "verb", "2", "吃;食用")).dump());
  // The sentence keeps no zh key and no part of speech (never its first token's); its accent is
  // what the table says.
  EXPECT_FALSE(rows[2].contains("zh"));
  EXPECT_EQ(rows[2]["kind"], "sentence");
  EXPECT_EQ(rows[2]["pos"], "");
  EXPECT_EQ(rows[2]["accent"], 1);
  // Key order as sent.
  EXPECT_EQ(json().substr(0, json().find(',')), R"([{"id":)" + std::to_string(study));
  std::vector<std::string> keys;
  const auto ordered = nlohmann::ordered_json::parse(json());
  for (const auto& [k, v] : ordered[1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "term", "reading", "gloss", "status", "reps",
                                            "dueIn", "mastery", "kind", "pos", "accent", "example",
                                            "sourceId", "tags", "learning", "zh"}));

  // An edit is seen by the next list: the new reading picks the other accent row, and a new term
  // is looked up afresh.
  ASSERT_TRUE(tessoru::edit_vocab(state_, *eat, "食べる", "たへる", "吃"));
  ASSERT_TRUE(tessoru::edit_vocab(state_, study, "猫", "", ""));
  // This time the dictionary look-ups run on a runtime's blocking pool.
  tessoru_base::TaskRuntime runtime;
  // With a runtime passed in, the rows must have the same order and fields as in the calls without
  // one.
  const auto edited = nlohmann::json::parse(
      tessoru_base::json::to_json(tessoru::list_vocab(state_, "ja", kClock, &runtime)));
  // The new reading たへる now selects the other accent row. An answer remembered from the earlier
  // list would still be 2.
  EXPECT_EQ(edited[1]["accent"], 0);
  EXPECT_EQ(edited[0]["term"], "猫");
  // 猫 is in none of the test tables. A result kept under the word's id would still show the accent
  // and the Chinese gloss of 勉強.
  EXPECT_EQ(edited[0]["accent"], nullptr);
  EXPECT_FALSE(edited[0].contains("zh"));
}

}  // namespace
