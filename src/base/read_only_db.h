#pragma once
// A read-only SQLite connection with a small statement cache, for the dictionary databases.
//
// Not thread-safe: the owner keeps it behind its own lock. A cached statement is reset and its
// bindings cleared when the `Query` handed out for it goes away.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessoru_base {

class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  ~Query();

  // 1-based; false when SQLite refuses the value.
  bool bind(int index, std::string_view text);
  bool bind(int index, std::int64_t value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  // Strictly typed reads: nothing when the column holds another type.
  std::optional<std::int64_t> int64(int col) const;
  std::optional<std::string> text(int col) const;
  // The same text in place: valid until the next step or the `Query` goes away.
  std::optional<std::string_view> text_view(int col) const;

 private:
  friend class ReadOnlyDb;
  Query(sqlite3_stmt* stmt, bool cached) : stmt_(stmt), cached_(cached) {}
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

class ReadOnlyDb {
 public:
  // Opens the file read-only and immutable (never created, never locked: the file must not change
  // while it is open; a name starting with "file:" is a URI) and runs `probe`; a row or an empty
  // result both count as success. Nothing on any failure.
  static std::optional<ReadOnlyDb> open(const std::filesystem::path& path, std::string_view probe);

  ReadOnlyDb(ReadOnlyDb&& other) noexcept;
  ReadOnlyDb& operator=(ReadOnlyDb&& other) noexcept;
  ~ReadOnlyDb();

  // A statement prepared for this call only.
  std::optional<Query> prepare(std::string_view sql);
  // A statement kept in the connection's cache and reused by later calls.
  std::optional<Query> prepare_cached(std::string_view sql);

 private:
  explicit ReadOnlyDb(sqlite3* db) : db_(db) {}
  void close();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace tessoru_base
