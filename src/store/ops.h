#pragma once
// Small helpers for the store's one-statement reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite_db.h"

namespace tessoru_store::ops {

// Runs a write to its end; the number of rows it changed, or nothing on failure.
template <class... Args>
std::optional<std::int64_t> write(Db& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::nullopt;
  stmt->bind_all(args...);
  if (!stmt->run()) return std::nullopt;
  return db.changes();
}

// A write that answers whether its statement ran.
template <class... Args>
bool ran(Db& db, std::string_view sql, const Args&... args) {
  return write(db, sql, args...).has_value();
}

// A write that answers whether it changed a row.
template <class... Args>
bool changed(Db& db, std::string_view sql, const Args&... args) {
  auto rows = write(db, sql, args...);
  return rows && *rows > 0;
}

// The first column of the first row as text; nothing when there is no row, it fails or the value is
// not text.
template <class... Args>
std::optional<std::string> text(Db& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::nullopt;
  stmt->bind_all(args...);
  if (stmt->step() != SQLITE_ROW) return std::nullopt;
  return stmt->text(0);
}

// The first column of the first row as an integer; nothing otherwise.
template <class... Args>
std::optional<std::int64_t> int64(Db& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::nullopt;
  stmt->bind_all(args...);
  if (stmt->step() != SQLITE_ROW) return std::nullopt;
  return stmt->int64(0);
}

}  // namespace tessoru_store::ops
