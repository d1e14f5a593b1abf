/*
 * Wraps one SQLite connection and its prepared statements, turning result codes into values the
 * caller can test. Db::prepare lends out a cached statement and marks its entry busy; the caller
 * binds, steps and reads columns through Stmt, whose destructor gives the statement back or, if
 * uncached, finalizes it. The Stmt writes through a pointer into the cache entry, so it must be
 * gone before its Db is closed or assigned over.
 */
#include "store/sqlite_db.h"

#include <utility>

#include "base/sqlite_setup.h"

namespace tessoru_store {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// Past this many distinct texts, further statements are prepared per use instead of cached.
constexpr std::size_t kMaxCached = 256;

// Without a handle only the generic text for the code is available; with one, the text is the
// connection's latest error, so call this before anything else uses the connection.
StoreError error_of(sqlite3* db, int rc) {
  StoreError error;
  error.code = rc;
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  error.message = message ? message : sqlite3_errstr(rc);
  return error;
}

}  // namespace

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      busy_(std::exchange(other.busy_, nullptr)),
      bind_rc_(other.bind_rc_) {}

// The busy flag is cleared last, once the statement has no open cursor and no pointers to the
// caller's texts. A moved-from Stmt holds null and does nothing.
Stmt::~Stmt() {
  if (stmt_ == nullptr) return;
  if (busy_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *busy_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  // The first failure is kept, so a later successful bind in the chain cannot hide it.
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // The bound text must outlive the statement's use, which ends before the operation returns. An
  // empty view may carry no pointer, which SQLite would bind as NULL rather than as the empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Stmt& Stmt::bind(int index, std::nullopt_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

int Stmt::step() {
  if (bind_rc_ != SQLITE_OK) return bind_rc_;
  return sqlite3_step(stmt_);
}

bool Stmt::run() {
  // Rows are stepped over and dropped; a remembered bind error comes back from step() and yields
  // false.
  int rc = step();
  while (rc == SQLITE_ROW) rc = sqlite3_step(stmt_);
  return rc == SQLITE_DONE;
}

int Stmt::column_type(int col) const {
  return sqlite3_column_type(stmt_, col);
}

std::optional<std::int64_t> Stmt::int64(int col) const {
  // The type is checked first because SQLite would otherwise convert, reading the text 'abc' as 0.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, col);
}

std::optional<double> Stmt::real(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, col);
  // Integers beyond 2^53 in magnitude may be rounded.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, col));
  return std::nullopt;
}

std::optional<std::string_view> Stmt::text_view(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::nullopt;
  // The text is fetched before its size, so the byte count matches the UTF-8 form. The view lasts
  // only until the next step or the end of the Stmt.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int size = sqlite3_column_bytes(stmt_, col);
  if (data == nullptr) return std::string_view();
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string> Stmt::text(int col) const {
  auto view = text_view(col);
  if (!view) return std::nullopt;
  return std::string(*view);
}

// ---- Db ----

std::expected<Db, StoreError> Db::open(const std::filesystem::path& path, int flags) {
  tessoru_base::configure_sqlite();
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close; SQLite usually supplies
    // a handle even when opening fails.
    StoreError error = error_of(handle, rc);
    sqlite3_close_v2(handle);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  return Db(handle);
}

Db::Db(Db&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Db::~Db() {
  close();
}

void Db::close() {
  // Cached statements are finalized before the connection they belong to is closed.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry->stmt);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::expected<Stmt, StoreError> Db::prepare(std::string_view sql) {
  if (auto it = cache_.find(sql); it != cache_.end()) {
    Entry& entry = *it->second;
    if (!entry.busy) {
      entry.busy = true;
      return Stmt(entry.stmt, &entry.busy);
    }
    return prepare_uncached(sql);
  }
  // Nothing is evicted: with 256 texts cached, a 257th is compiled on each use while the first 256
  // still hit.
  if (cache_.size() >= kMaxCached) return prepare_uncached(sql);

  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_, rc));
  }
  // SQLite reports success with no statement for blank or comment-only text.
  if (stmt == nullptr) return std::unexpected(StoreError{SQLITE_MISUSE, "empty statement"});
  auto entry = std::make_unique<Entry>();
  entry->stmt = stmt;
  entry->busy = true;
  // The entry lives on the heap, so this address survives a rehash of the map and a move of the
  // Db.
  bool* busy = &entry->busy;
  cache_.emplace(std::string(sql), std::move(entry));
  return Stmt(stmt, busy);
}

std::expected<Stmt, StoreError> Db::prepare_uncached(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_, rc));
  }
  if (stmt == nullptr) return std::unexpected(StoreError{SQLITE_MISUSE, "empty statement"});
  return Stmt(stmt, nullptr);
}

// Execution stops at the first failing statement; earlier ones keep their effect unless a
// transaction is rolled back.
std::expected<void, StoreError> Db::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    StoreError error{rc, message ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

std::int64_t Db::changes() const {
  return sqlite3_changes64(db_);
}

// An INSERT that adds no row leaves the previous id here.
std::int64_t Db::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

StoreError Db::last_error() const {
  return error_of(db_, sqlite3_extended_errcode(db_));
}

}  // namespace tessoru_store
