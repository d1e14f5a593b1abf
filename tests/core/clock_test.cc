/*
 * Tests the conversion of Unix seconds into day and minute numbers. Days follow the local calendar
 * date and so depend on the process time zone, which with_tz switches around a test body; minutes
 * count on from the epoch regardless of zone. A fixed Clock makes both repeatable, and the system
 * clock is checked only against a lower bound and the free functions.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace tessoru_core::clock;

// Runs the body with the process time zone set to `tz`, then restores it.
template <class F>
void with_tz(const char* tz, F&& body) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. `old` is afterwards only
  // tested for null, to tell an unset TZ from an empty one.
  const std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  body();
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(Clock, CivilDates) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2024, 3, 1), 19783);
  // 30 years of 365 days plus 7 leap days make 10957 for 2000-01-01; 59 more days reach February
  // 29.
  EXPECT_EQ(days_from_civil(2000, 2, 29), 11016);
  EXPECT_EQ(days_from_civil(1600, 1, 1), -135140);
}

TEST(Clock, DayFollowsTheLocalDateAndMinuteKeepsCounting) {
  // 2024-03-01 23:55 and 2024-03-02 00:05 in UTC+8, written as Unix seconds.
  const std::int64_t before_midnight = 19783LL * 86400 + 23 * 3600 + 55 * 60 - 8 * 3600;
  const std::int64_t after_midnight = before_midnight + 10 * 60;
  // POSIX zone strings count westward, so CST-8 means eight hours ahead of UTC.
  with_tz("CST-8", [&] {
    EXPECT_EQ(local_day(before_midnight), 19783);
    EXPECT_EQ(local_day(after_midnight), 19784);
  });
  with_tz("UTC0", [&] {
    // The same instants are still 2024-03-01 in UTC.
    EXPECT_EQ(local_day(before_midnight), 19783);
    EXPECT_EQ(local_day(after_midnight), 19783);
  });
  EXPECT_EQ(minute_of(after_midnight) - minute_of(before_midnight), 10);
}

TEST(Clock, MinuteBeforeTheEpochIsZero) {
  // Times before the epoch are clamped to 0 instead of giving negative minutes.
  EXPECT_EQ(minute_of(-1), 0);
  EXPECT_EQ(minute_of(-86400 * 400), 0);
  EXPECT_EQ(minute_of(119), 1);
}

TEST(Clock, InjectedClockDrivesDayAndMinute) {
  with_tz("UTC0", [] {
    const Clock fixed = Clock::fixed(19783LL * 86400 + 61);
    EXPECT_EQ(fixed.today(), 19783);
    EXPECT_EQ(fixed.minute(), 19783LL * 1440 + 1);
    const Clock system = Clock::system();
    EXPECT_GE(system.today(), days_from_civil(2024, 1, 1));
    EXPECT_EQ(tessoru::today_day(), local_day(unix_now()));
  });
}

}  // namespace
