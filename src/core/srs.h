#pragma once
// The review card of a saved word and the spaced-repetition scheduler that moves it on.
//
// Everything here is pure: the callers read the clocks once (see core/clock.h), call the scheduler
// and hand the new card to the store.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessoru_core::srs {

// The review card of one saved word. Only `schedule` moves it on; the store keeps its six values.
struct Card {
  std::int64_t due_day = 0;  // day number on which the word is next due
  std::int64_t relearn_at_minute =
      0;                            // minute number before which a forgotten word waits; 0 = none
  float ease = 2.5f;                // ease factor, never below 1.3 after a grade
  std::uint32_t interval_days = 0;  // current interval; 0 for a word never reviewed
  std::uint32_t reps = 0;           // successful recalls in a row
  std::uint32_t lapses = 0;         // times graded "again"

  friend bool operator==(const Card&, const Card&) = default;
};

// The card of a newly saved word: due on the day it is saved.
constexpr Card new_card(std::int64_t day) {
  return Card{.due_day = day};
}

// The learner's judgement of one recall.
enum class Grade : std::uint8_t { again = 0, hard = 1, good = 2, easy = 3 };

// "again", "hard", "good" or "easy", matched exactly; any other text is no grade.
std::optional<Grade> grade_from_text(std::string_view text);
std::string_view grade_text(Grade grade);

// When the next review would come for one grade.
enum class ReviewUnit : std::uint8_t { minutes = 0, days = 1 };

// "min" or "day", as the page receives the unit.
constexpr std::string_view unit_text(ReviewUnit unit) {
  return unit == ReviewUnit::minutes ? "min" : "day";
}

struct NextReview {
  ReviewUnit unit = ReviewUnit::days;
  std::int64_t amount = 0;

  friend bool operator==(const NextReview&, const NextReview&) = default;
};

// Days from `today` until the card is due (negative when overdue), held to the range of int64 for
// the due days an imported backup may hold.
std::int64_t days_until_due(const Card& card, std::int64_t today);

// The card after grading it at day `today` and minute `now`.
Card schedule(Card card, Grade grade, std::int64_t today, std::int64_t now);

// For again, hard, good and easy in this order: when the next review would come if that grade were
// given now. The card itself is not changed.
std::array<NextReview, 4> preview(const Card& card, std::int64_t today, std::int64_t now);

}  // namespace tessoru_core::srs
