#pragma once
// The learner's JLPT level, easiest first.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessoru_core::curriculum {

class JlptLevel {
 public:
  enum Value : std::uint8_t { N5 = 0, N4 = 1, N3 = 2, N2 = 3, N1 = 4 };

  constexpr JlptLevel(Value v = N5) : value_(v) {}  // NOLINT: levels convert from their names

  // "n3" and "N3" give N3; any other text (blanks around it, "N6", another length) gives nothing.
  static std::optional<JlptLevel> from_code(std::string_view code);

  // "N5" .. "N1".
  std::string_view code() const;
  constexpr Value value() const { return value_; }

  friend constexpr bool operator==(JlptLevel, JlptLevel) = default;

 private:
  Value value_;
};

}  // namespace tessoru_core::curriculum
