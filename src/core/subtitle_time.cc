// Time stamps and "start --> end" lines of subtitle files.

#include <cstdint>
#include <limits>

#include "base/unicode.h"
#include "core/subtitle.h"

namespace tessoru_core::subtitle {
namespace {

namespace u = tessoru_base::unicode;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// A non-empty run of ASCII digits, with one optional leading "+", that fits 32 bits.
std::optional<std::uint32_t> clock_field(std::string_view field) {
  field = u::trim(field);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kU32Max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// One to three clock fields, each a further base-60 digit: seconds, m:s or h:m:s.
std::optional<std::uint32_t> clock_seconds(std::string_view clock) {
  std::uint64_t total = 0;
  int fields = 0;
  while (true) {
    const auto colon = clock.find(':');
    const auto field = clock_field(clock.substr(0, colon));
    if (!field || ++fields > 3) return std::nullopt;
    total = total * 60 + *field;
    if (total > kU32Max) return std::nullopt;
    if (colon == std::string_view::npos) break;
    clock.remove_prefix(colon + 1);
  }
  return static_cast<std::uint32_t>(total);
}

// The fraction's ASCII digits as milliseconds: tenths, centiseconds (ASS), milliseconds, or finer
// digits cut to milliseconds.
std::optional<std::uint32_t> fraction_ms(std::string_view fraction) {
  std::uint64_t value = 0;
  int digits = 0;
  for (char c : fraction) {
    if (c < '0' || c > '9') continue;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kU32Max) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return 0;
  if (digits == 1) return static_cast<std::uint32_t>(value * 100);
  if (digits == 2) return static_cast<std::uint32_t>(value * 10);
  for (int i = 3; i < digits && value > 0; ++i) value /= 10;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> parse_ts(std::string_view stamp) {
  stamp = u::trim(stamp);
  const auto cut = stamp.find_last_of(",.");
  const auto clock = stamp.substr(0, cut);
  const auto fraction = cut == std::string_view::npos ? std::string_view{} : stamp.substr(cut + 1);
  const auto seconds = clock_seconds(clock);
  const auto ms = fraction_ms(fraction);
  if (!seconds || !ms || *seconds > kU32Max / 1000) return std::nullopt;
  const std::uint64_t total = std::uint64_t{*seconds} * 1000 + *ms;
  if (total > kU32Max) return std::nullopt;
  return static_cast<std::uint32_t>(total);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_arrow_line(std::string_view line) {
  const auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  const auto start = parse_ts(line.substr(0, arrow));

  // The end stamp is the first run of non-white-space after the arrow; cue settings follow it.
  std::string_view rest = line.substr(arrow + 3);
  std::size_t at = 0;
  std::size_t begin = rest.size();
  std::size_t end = rest.size();
  while (at < rest.size()) {
    const std::size_t here = at;
    const bool blank = u::is_white_space(u::next_code_point(rest, at));
    if (begin == rest.size()) {
      if (!blank) begin = here;
    } else if (blank) {
      end = here;
      break;
    }
  }
  if (begin == rest.size()) return std::nullopt;
  const auto finish = parse_ts(rest.substr(begin, end - begin));
  if (!start || !finish) return std::nullopt;
  return std::pair{*start, *finish};
}

}  // namespace tessoru_core::subtitle
