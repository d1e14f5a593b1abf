#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements kept in a cache
// keyed by their SQL text, positional binding and strictly typed column reads.
//
// A cached statement is handed out as a `Stmt`; when the `Stmt` goes away the statement is reset
// and its bindings cleared, so the next user sees it exactly as if it had just been prepared. A
// statement that is still in use is never handed out twice; a second request for the same SQL
// meanwhile gets a fresh, uncached statement.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessoru_store {

// An error of the SQLite layer: its extended result code and message.
struct StoreError {
  int code = SQLITE_ERROR;
  std::string message;
};

class Db;

class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt();

  // Positional binding, 1-based. A failed bind is remembered and makes `step` fail.
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind(int index, std::uint32_t value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, float value) = delete;  // widen explicitly
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, std::string&& text) = delete;  // the text must outlive the statement's use
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, std::nullopt_t);
  template <class T>
  Stmt& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }

  // Binds every argument in order from ?1.
  template <class... Args>
  Stmt& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Steps until done; true when the statement completed without error.
  bool run();

  // Column reads, 0-based. Each answers nothing when the value is not of the asked type.
  int column_type(int col) const;
  bool is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  std::optional<std::int64_t> int64(int col) const;  // INTEGER values only
  std::optional<double> real(int col) const;         // INTEGER or REAL values
  std::optional<std::string> text(int col) const;    // TEXT values only
  std::optional<std::string_view> text_view(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Db;
  Stmt(sqlite3_stmt* stmt, bool* busy) : stmt_(stmt), busy_(busy) {}

  sqlite3_stmt* stmt_ = nullptr;
  bool* busy_ = nullptr;  // the cache entry's in-use flag; null for an uncached statement
  int bind_rc_ = SQLITE_OK;
};

class Db {
 public:
  // Read-write, create, URI names, no SQLite-internal mutex: the caller serialises the connection.
  static constexpr int kOpenFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

  // Opens the file with extended result codes on and a 5 s busy timeout.
  static std::expected<Db, StoreError> open(const std::filesystem::path& path,
                                            int flags = kOpenFlags);

  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  ~Db();

  // A prepared statement for the SQL text, from the cache when possible.
  std::expected<Stmt, StoreError> prepare(std::string_view sql);
  // A statement prepared for this use only.
  std::expected<Stmt, StoreError> prepare_uncached(std::string_view sql);

  // Runs one or more statements without parameters.
  std::expected<void, StoreError> exec(const char* sql);

  // Rows changed by the last completed statement.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  StoreError last_error() const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  void close();

  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Entry>, Hash, std::equal_to<>> cache_;
};

}  // namespace tessoru_store
