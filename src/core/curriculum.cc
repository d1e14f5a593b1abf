/*
 * Converts between level codes and JlptLevel through one table indexed by the enum value, so
 * kCodes must keep the order of JlptLevel::Value.
 */
#include "core/curriculum.h"

#include <array>

namespace tessoru_core::curriculum {
namespace {
constexpr std::array<std::string_view, 5> kCodes{"N5", "N4", "N3", "N2", "N1"};
}

std::optional<JlptLevel> JlptLevel::from_code(std::string_view code) {
  if (code.size() != 2) return std::nullopt;
  char first = code[0];
  // Only the letter is case-folded: "n3" matches entry 2 and gives N3.
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (first == kCodes[i][0] && code[1] == kCodes[i][1]) {
      return JlptLevel(static_cast<Value>(i));
    }
  }
  return std::nullopt;
}

std::string_view JlptLevel::code() const {
  return kCodes[value_];
}

}  // namespace tessoru_core::curriculum
