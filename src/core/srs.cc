/*
 * Computes a card's next state from a grade and clock readings passed in, with no state of its
 * own. `schedule` works on its own copy of the card and branches on the grade and the run of
 * recalls; `preview` runs it once per grade and turns the results into waiting times. Floats are
 * clamped before they become integers.
 */
#include "core/srs.h"

#include <cmath>
#include <limits>

namespace tessoru_core::srs {
namespace {

// The scheduler's constants, all 32-bit floats.
constexpr float kMinEase = 1.3f;
constexpr float kAgainEaseDrop = 0.2f;
constexpr float kEaseStep = 0.15f;
constexpr float kHardFactor = 0.8f;
constexpr float kGoodFactor = 1.0f;
constexpr float kEasyFactor = 1.3f;
constexpr std::int64_t kRelearnMinutes = 10;

// The larger of `ease` and 1.3; a NaN ease gives 1.3.
float floor_ease(float ease) {
  return ease >= kMinEase ? ease : kMinEase;
}

// Rounds up and converts to an unsigned 32-bit integer, saturating: NaN and negatives give 0,
// values beyond the range give the largest value.
std::uint32_t ceil_to_u32(float value) {
  const float up = std::ceil(value);
  // Written as a negation so that NaN, for which the comparison is false, also ends here; casting
  // it would be undefined.
  if (!(up > 0.0f)) return 0;
  // 2^32 is exact as a float while the largest 32-bit integer is not; casting a value from here on
  // would be undefined.
  if (up >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(up);
}

// Day and minute sums wrap instead of overflowing; real clocks never come near the edge.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

std::optional<Grade> grade_from_text(std::string_view text) {
  if (text == "again") return Grade::again;
  if (text == "hard") return Grade::hard;
  if (text == "good") return Grade::good;
  if (text == "easy") return Grade::easy;
  return std::nullopt;
}

std::string_view grade_text(Grade grade) {
  switch (grade) {
    case Grade::again:
      return "again";
    case Grade::hard:
      return "hard";
    case Grade::good:
      return "good";
    case Grade::easy:
      return "easy";
  }
  // Reached only by a value outside the four enumerators.
  return "again";
}

Card schedule(Card card, Grade grade, std::int64_t today, std::int64_t now) {
  if (grade == Grade::again) {
    card.lapses += 1;
    // With reps at 0 the next passing grade starts again from kFirst. The interval of 1 does not
    // delay the card, which stays due today.
    card.reps = 0;
    card.interval_days = 1;
    const float dropped = card.ease - kAgainEaseDrop;
    card.ease = floor_ease(dropped);
    card.due_day = today;
    card.relearn_at_minute = wrapping_add(now, kRelearnMinutes);
    return card;
  }

  card.relearn_at_minute = 0;
  float ease = card.ease;
  if (grade == Grade::hard) ease = ease - kEaseStep;
  if (grade == Grade::easy) ease = ease + kEaseStep;
  card.ease = floor_ease(ease);

  const int column = static_cast<int>(grade) - 1;  // hard 0, good 1, easy 2
  if (card.reps == 0) {
    constexpr std::uint32_t kFirst[3] = {1, 2, 4};
    card.interval_days = kFirst[column];
    card.reps = 1;
  } else if (card.reps == 1) {
    constexpr std::uint32_t kSecond[3] = {3, 6, 12};
    card.interval_days = kSecond[column];
    card.reps = 2;
  } else {
    constexpr float kFactor[3] = {kHardFactor, kGoodFactor, kEasyFactor};
    // From the third recall in a row the interval grows by the new ease, rounded up both before
    // and after the grade's factor. Ease 2.5 and 6 days give, for hard, 2.35 * 6 = 14.1, up to 15,
    // * 0.8 = 12; for good 15; for easy 2.65 * 6 = 15.9, up to 16, * 1.3 = 20.8, up to 21.
    const float grown = card.ease * static_cast<float>(card.interval_days);
    const std::uint32_t base = ceil_to_u32(grown);
    const float scaled = kFactor[column] * static_cast<float>(base);
    const std::uint32_t interval = ceil_to_u32(scaled);
    // Without the minimum, a stored interval of 0 would stay 0 however often it is multiplied.
    card.interval_days = interval == 0 ? 1 : interval;
    card.reps += 1;
  }
  card.due_day = wrapping_add(today, card.interval_days);
  return card;
}

std::array<NextReview, 4> preview(const Card& card, std::int64_t today, std::int64_t now) {
  std::array<NextReview, 4> out{};
  constexpr Grade kGrades[4] = {Grade::again, Grade::hard, Grade::good, Grade::easy};
  for (std::size_t i = 0; i < 4; ++i) {
    const Card next = schedule(card, kGrades[i], today, now);
    // The passing grades clear the relearn minute, so a positive one marks "again": now 1000 gives
    // 1010 and an amount of 10.
    if (next.relearn_at_minute > 0) {
      out[i] = {ReviewUnit::minutes, wrapping_sub(next.relearn_at_minute, now)};
    } else {
      // Undoes the wrapping sum in `schedule`, so the interval comes back even where the due day
      // wrapped.
      out[i] = {ReviewUnit::days, wrapping_sub(next.due_day, today)};
    }
  }
  return out;
}

std::int64_t days_until_due(const Card& card, std::int64_t today) {
  std::int64_t days;
  if (!__builtin_sub_overflow(card.due_day, today, &days)) return days;
  // The difference can pass the upper limit only when today is negative and the lower one only
  // when it is positive, so the sign of today picks the limit.
  return today < 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
}

}  // namespace tessoru_core::srs
