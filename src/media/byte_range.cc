/*
 * Turns a Range header value and a file size into one decision: send a span, refuse, or ignore the
 * header. The two sides of the first dash are parsed separately, and which of them is present
 * selects the form. Both are parsed before the size is looked at, so a malformed number is ignored
 * even for an empty file.
 */
#include "media/byte_range.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/unicode.h"

namespace tessoru::media {
namespace {

namespace u = tessoru_base::unicode;
using Kind = RangeDecision::Kind;

struct Number {
  bool present = false;
  std::uint64_t value = 0;
};

// Empty: absent. Otherwise decimal digits with one optional leading "+"; nothing when malformed
// or beyond 64 bits.
std::optional<Number> range_number(std::string_view text) {
  text = u::trim(text);
  if (text.empty()) return Number{};
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying so that the sum cannot wrap: at 1844674407370955161 a further
    // digit 5 still fits, while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return Number{true, value};
}

RangeDecision partial(std::uint64_t first, std::uint64_t last) {
  return {Kind::partial, first, last};
}

}  // namespace

RangeDecision parse_range(std::string_view value, std::uint64_t size) {
  const RangeDecision ignore{};
  const RangeDecision unsatisfiable{Kind::unsatisfiable};
  value = u::trim(value);
  if (!value.starts_with("bytes=")) return ignore;
  const std::string_view spec = u::trim(value.substr(6));
  if (spec.find(',') != std::string_view::npos) return ignore;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return ignore;
  const auto first = range_number(spec.substr(0, dash));
  const auto second = range_number(spec.substr(dash + 1));
  if (!first || !second) return ignore;
  // Must come before last_byte, since size - 1 would wrap to the largest value for an empty file.
  if (size == 0) return unsatisfiable;

  const std::uint64_t last_byte = size - 1;
  if (first->present && second->present) {
    if (first->value > last_byte || second->value < first->value) return unsatisfiable;
    return partial(first->value, std::min(second->value, last_byte));
  }
  if (first->present) {
    return first->value > last_byte ? unsatisfiable : partial(first->value, last_byte);
  }
  if (second->present) {
    if (second->value == 0) return unsatisfiable;
    // For 1000 bytes, "bytes=-200" gives 800..999; "bytes=-5000" is capped at the size and gives
    // 0..999.
    return partial(size - std::min(second->value, size), last_byte);
  }
  return ignore;
}

}  // namespace tessoru::media
