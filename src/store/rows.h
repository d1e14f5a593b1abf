#pragma once
// Typed reads of stored values shared by the store's operations.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "store/sqlite_db.h"

namespace tessoru_store::rows {

// An unsigned 32-bit count read strictly: an integer within 0..2^32-1, else nothing.
inline std::optional<std::uint32_t> u32(const Stmt& stmt, int col) {
  auto value = stmt.int64(col);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// A stored real as a 32-bit float; values beyond the float range become infinities.
inline std::optional<float> f32(const Stmt& stmt, int col) {
  auto value = stmt.real(col);
  if (!value) return std::nullopt;
  const double d = *value;
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// An optional integer: NULL is nothing-with-success; any other non-integer fails.
// Answers false when the value cannot be read.
inline bool opt_int64(const Stmt& stmt, int col, std::optional<std::int64_t>& out) {
  if (stmt.is_null(col)) {
    out.reset();
    return true;
  }
  auto value = stmt.int64(col);
  if (!value) return false;
  out = *value;
  return true;
}

}  // namespace tessoru_store::rows
