#pragma once
// The two clocks cards, statistics and practice records are kept in: the local calendar day and the
// absolute minute. Logic that depends on time takes a `Clock`, so tests can fix the time.

#include <cstdint>
#include <functional>

namespace tessoru_core::clock {

// Whole seconds since the Unix epoch from the system clock; 0 when it reads a time before 1970.
std::int64_t unix_now();

// Days from 1970-01-01 of a proleptic Gregorian date (1970-01-01 is 0, 2024-03-01 is 19783).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The local calendar date of a Unix time as a day number (local time zone, through localtime_r).
std::int64_t local_day(std::int64_t unix_secs);

// Unix seconds divided by 60, rounded down; 0 for a time before the epoch.
std::int64_t minute_of(std::int64_t unix_secs);

// Today's local day number, read now.
std::int64_t today_day();

// The current minute number, read now.
std::int64_t now_minute();

// An injectable time source: the system clock unless a test supplies its own.
struct Clock {
  std::function<std::int64_t()> unix_secs = unix_now;

  std::int64_t now_secs() const { return unix_secs(); }
  std::int64_t today() const { return local_day(unix_secs()); }
  std::int64_t minute() const { return minute_of(unix_secs()); }

  static Clock system() { return Clock{}; }
  static Clock fixed(std::int64_t secs) {
    return Clock{[secs] { return secs; }};
  }
};

}  // namespace tessoru_core::clock

namespace tessoru {
// The application's name for today's day number.
using tessoru_core::clock::today_day;
}  // namespace tessoru
