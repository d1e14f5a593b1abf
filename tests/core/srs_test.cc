/*
 * Pins the review scheduler with fixed cards and clocks: how a grade changes interval, ease,
 * repetitions and lapses, and what preview shows for the four grades. Days and minutes are
 * separate clocks: again sets a minute on the same day, and the other grades set a due day.
 * Further tests push ease, interval and clocks to the limits of their types, and check grade
 * texts, word status, mastery and the days left until a card is due.
 */
#include "core/srs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/vocab.h"

namespace {

using tessoru_core::srs::Card;
using tessoru_core::srs::Grade;
using tessoru_core::srs::NextReview;
using tessoru_core::srs::ReviewUnit;
using tessoru_core::srs::schedule;

// One clock counts days and the other minutes; the values are far apart so that mixing them up
// fails a test.
constexpr std::int64_t kToday = 100;
constexpr std::int64_t kNow = 5000;

Card card(float ease, std::uint32_t interval, std::uint32_t reps, std::uint32_t lapses = 0) {
  return Card{.due_day = 0,
              .relearn_at_minute = 0,
              .ease = ease,
              .interval_days = interval,
              .reps = reps,
              .lapses = lapses};
}

struct ScheduleCase {
  const char* name;
  Card before;
  Grade grade;
  std::uint32_t interval;
  std::uint32_t reps;
  float ease;
};

TEST(Schedule, IntervalsAndEaseFollowTheGrade) {
  // With reps 0 or 1 the interval is a fixed step, 1/2/4 or 3/6/12 days for hard/good/easy,
  // whatever the old interval was. From reps 2 on it grows with ease: good on 10 days at 2.5 gives
  // 25. Hard takes 0.15 off the ease and easy adds 0.15, with a floor of 1.3, so 1.4 becomes 1.3
  // and not 1.25. Good keeps the ease but still applies the floor: -4.0 becomes 1.3, and 10 days
  // become 13. An old interval of 0 gives 1 day.
  const ScheduleCase cases[] = {
      {"new hard", card(2.5f, 0, 0), Grade::hard, 1, 1, 2.35f},
      {"new good", card(2.5f, 0, 0), Grade::good, 2, 1, 2.5f},
      {"new easy", card(2.5f, 0, 0), Grade::easy, 4, 1, 2.65f},
      {"second hard", card(2.5f, 1, 1), Grade::hard, 3, 2, 2.35f},
      {"second good ignores ease and interval", card(1.7f, 40, 1), Grade::good, 6, 2, 1.7f},
      {"second easy", card(2.5f, 2, 1), Grade::easy, 12, 2, 2.65f},
      {"mature hard", card(2.5f, 10, 3), Grade::hard, 20, 4, 2.35f},
      {"mature good", card(2.5f, 10, 3), Grade::good, 25, 4, 2.5f},
      {"mature easy", card(2.5f, 10, 3), Grade::easy, 36, 4, 2.65f},
      {"ease floors before the interval", card(1.35f, 4, 2), Grade::hard, 5, 3, 1.3f},
      {"hard at 1.4 stops at 1.3", card(1.4f, 5, 0), Grade::hard, 1, 1, 1.3f},
      {"interval 0 with reps hard", card(2.5f, 0, 2), Grade::hard, 1, 3, 2.35f},
      {"interval 0 with reps good", card(2.5f, 0, 7), Grade::good, 1, 8, 2.5f},
      {"interval 0 with reps easy", card(2.5f, 0, 2), Grade::easy, 1, 3, 2.65f},
      {"negative ease floors", card(-4.0f, 10, 3), Grade::good, 13, 4, 1.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Card after = schedule(c.before, c.grade, kToday, kNow);
    EXPECT_EQ(after.interval_days, c.interval);
    EXPECT_EQ(after.reps, c.reps);
    EXPECT_FLOAT_EQ(after.ease, c.ease);
    EXPECT_EQ(after.due_day, kToday + c.interval);
    // Zero means no relearning is pending; of the four grades, again is the one that sets a minute
    // here.
    EXPECT_EQ(after.relearn_at_minute, 0);
    EXPECT_EQ(after.lapses, c.before.lapses);
  }
}

TEST(Schedule, AgainRelearnsTenMinutesLaterTheSameDay) {
  // A new card, a mature one with earlier lapses, and one whose ease would fall below the floor:
  // 1.4 - 0.2 is 1.2, so it ends at 1.3.
  for (const Card before : {card(2.5f, 0, 0), card(2.5f, 30, 6, 2), card(1.4f, 3, 1)}) {
    const Card after = schedule(before, Grade::again, kToday, kNow);
    EXPECT_EQ(after.interval_days, 1u);
    EXPECT_EQ(after.reps, 0u);
    EXPECT_EQ(after.lapses, before.lapses + 1);
    EXPECT_EQ(after.due_day, kToday);
    EXPECT_EQ(after.relearn_at_minute, kNow + 10);
    EXPECT_FLOAT_EQ(after.ease, std::max(before.ease - 0.2f, 1.3f));
  }
  // A literal result, 2.5 - 0.2, backs up the loop above, which works out its expected ease with a
  // formula.
  EXPECT_FLOAT_EQ(schedule(card(2.5f, 0, 0), Grade::again, kToday, kNow).ease, 2.3f);
}

// Comparisons with NaN are false, so a floor written as a plain comparison can let NaN through,
// depending on the order of its operands. The ease must come out as 1.3, and the interval is then
// 10 * 1.3 = 13 days.
TEST(Schedule, NotANumberEaseBecomesTheFloor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(schedule(card(nan, 10, 3), Grade::again, kToday, kNow).ease, 1.3f);
  const Card good = schedule(card(nan, 10, 3), Grade::good, kToday, kNow);
  EXPECT_FLOAT_EQ(good.ease, 1.3f);
  EXPECT_EQ(good.interval_days, 13u);
}

TEST(Schedule, ConversionsSaturateAndSumsNeverOverflow) {
  const auto max_u32 = std::numeric_limits<std::uint32_t>::max();
  const auto max_i64 = std::numeric_limits<std::int64_t>::max();
  // Huge growth saturates at the largest interval.
  EXPECT_EQ(schedule(card(1e30f, 4'000'000'000u, 5), Grade::easy, kToday, kNow).interval_days,
            max_u32);
  EXPECT_EQ(schedule(card(std::numeric_limits<float>::infinity(), 7, 3), Grade::good, kToday, kNow)
                .interval_days,
            max_u32);
  // Infinite ease times interval 0 is not a number: the interval falls back to at least 1.
  EXPECT_EQ(schedule(card(std::numeric_limits<float>::infinity(), 0, 3), Grade::hard, kToday, kNow)
                .interval_days,
            1u);
  // Clocks at the edge of the range wrap instead of overflowing.
  const Card late = schedule(card(2.5f, max_u32, 9), Grade::good, max_i64, max_i64);
  // 2.5 times the largest 32-bit interval does not fit, so the result stays at that maximum. The
  // two calls below drop their results; they are there to run the sums at the edge, where signed
  // overflow would be undefined behaviour.
  EXPECT_EQ(late.interval_days, max_u32);
  (void)schedule(card(2.5f, 1, 1), Grade::again, max_i64, max_i64);
  (void)tessoru_core::srs::preview(card(2.5f, max_u32, 9), max_i64, max_i64);
}

TEST(Preview, ReportsMinutesForAgainAndDaysForTheRest) {
  using Next = NextReview;
  const auto mins = ReviewUnit::minutes;
  const auto days = ReviewUnit::days;
  struct Case {
    Card card;
    std::int64_t now;
    std::array<Next, 4> expected;
  };
  // Expected values are in the order again, hard, good, easy. The day counts equal the intervals
  // that the schedule table gives for the same cards, so the two must change together.
  const Case cases[] = {
      {card(2.5f, 0, 0), kNow, {Next{mins, 10}, Next{days, 1}, Next{days, 2}, Next{days, 4}}},
      {card(2.5f, 1, 1), kNow, {Next{mins, 10}, Next{days, 3}, Next{days, 6}, Next{days, 12}}},
      {card(2.5f, 10, 3), kNow, {Next{mins, 10}, Next{days, 20}, Next{days, 25}, Next{days, 36}}},
      // A clock so early that now + 10 is not above 0 shows again as 0 days.
      {card(2.5f, 0, 0), -10, {Next{days, 0}, Next{days, 1}, Next{days, 2}, Next{days, 4}}},
  };
  for (const auto& c : cases) {
    const Card before = c.card;
    EXPECT_EQ(tessoru_core::srs::preview(c.card, kToday, c.now), c.expected);
    EXPECT_EQ(c.card, before);
  }
}

TEST(Grade, TextsMatchExactly) {
  EXPECT_EQ(tessoru_core::srs::grade_from_text("again"), Grade::again);
  EXPECT_EQ(tessoru_core::srs::grade_from_text("hard"), Grade::hard);
  EXPECT_EQ(tessoru_core::srs::grade_from_text("good"), Grade::good);
  EXPECT_EQ(tessoru_core::srs::grade_from_text("easy"), Grade::easy);
  // Matching is exact: a capital, a blank on either side, an empty text or an unknown word gives
  // no grade.
  for (const char* other : {"Good", " good", "good ", "", "ok"}) {
    EXPECT_FALSE(tessoru_core::srs::grade_from_text(other).has_value()) << other;
  }
}

TEST(WordStatus, BoundariesAndMastery) {
  using tessoru_core::vocab::mastery;
  using tessoru_core::vocab::status_text;
  using tessoru_core::vocab::word_status;
  struct Case {
    std::uint32_t interval, reps, lapses;
    const char* status;
    std::uint32_t mastery;
  };
  // A card is new while both interval and reps are 0, even with lapses. It is known from 21 days
  // or from 5 reps, whichever comes first. Mastery follows the interval alone, as a share of 21
  // days rounded down and capped at 100: 10 * 100 / 21 gives 47, and 20 days give 95 with 4 or 5
  // reps. The 4,000,000,000 row would overflow 32 bits if multiplied by 100 in that width.
  const Case cases[] = {
      {0, 0, 0, "new", 0},        {0, 0, 3, "new", 0},
      {1, 0, 1, "learning", 0},   {20, 4, 0, "learning", 95},
      {21, 4, 0, "known", 100},   {20, 5, 0, "known", 95},
      {10, 3, 0, "learning", 47}, {4'000'000'000u, 9, 0, "known", 100},
      {0, 2, 0, "learning", 0},
  };
  for (const auto& c : cases) {
    const Card k = card(2.5f, c.interval, c.reps, c.lapses);
    EXPECT_EQ(status_text(word_status(k)), c.status) << c.interval << "/" << c.reps;
    EXPECT_EQ(mastery(k), c.mastery) << c.interval << "/" << c.reps;
  }
}

}  // namespace

TEST(Srs, DaysUntilDueSaturates) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t due_day, today, days;
  };
  // The result is due_day - today, held at the 64-bit limits. kMin - 20000 stays at kMin and kMax
  // + 5 at kMax, while kMin + 1 and kMax - 20000 fit and must be exact. 0 - kMin is one more than
  // kMax, so it saturates too.
  const Case cases[] = {
      {20005, 20000, 5}, {19990, 20000, -10}, {kMin, 20000, kMin},     {kMax, -5, kMax},
      {kMax, 20000, kMax - 20000},          {kMin, -1, kMin + 1}, {0, kMin, kMax},
  };
  for (const auto& c : cases) {
    tessoru_core::srs::Card card;
    card.due_day = c.due_day;
    EXPECT_EQ(tessoru_core::srs::days_until_due(card, c.today), c.days) << c.due_day << " " << c.today;
  }
}
