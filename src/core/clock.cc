#include "core/clock.h"

#include <chrono>
#include <ctime>

namespace tessoru_core::clock {

std::int64_t unix_now() {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

// Howard Hinnant's days_from_civil.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t local_day(std::int64_t unix_secs) {
  const auto t = static_cast<std::time_t>(unix_secs);
  std::tm local{};
  // localtime_r need not look at the time zone again; a changed zone must move the day.
  tzset();
  if (localtime_r(&t, &local) == nullptr) {
    // Outside what the C library can represent: fall back on the UTC date.
    const std::int64_t days = unix_secs / 86400;
    return unix_secs % 86400 < 0 ? days - 1 : days;
  }
  return days_from_civil(static_cast<std::int64_t>(local.tm_year) + 1900,
                         static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
}

std::int64_t minute_of(std::int64_t unix_secs) {
  return unix_secs < 0 ? 0 : unix_secs / 60;
}

std::int64_t today_day() {
  return local_day(unix_now());
}

std::int64_t now_minute() {
  return minute_of(unix_now());
}

}  // namespace tessoru_core::clock
