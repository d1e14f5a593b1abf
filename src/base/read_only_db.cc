/*
 * Opens a database through an immutable URI and hands out statements as move-only handles. A
 * handle is bound, stepped and then read by column; its end either finalizes the statement or, for
 * a cached one, resets it for the next caller. The connection owns the cached statements, so a
 * handle to one must not outlive the connection or be used after it closes.
 */
#include "base/read_only_db.h"

#include <utility>

#include "base/sqlite_setup.h"

namespace tessoru_base {
namespace {

// The dictionaries are never written while the application runs, so SQLite is told that the
// file is immutable: it then takes no locks and does not look for a hot journal before every
// statement. A name that already is a URI keeps its own parameters.
std::string immutable_uri(const std::string& name) {
  if (name.starts_with("file:")) {
    // The parameter has to stand before the fragment, which SQLite ignores: "file:a.db?mode=ro#x"
    // becomes "file:a.db?mode=ro&immutable=1#x".
    const auto fragment = name.find('#');
    std::string uri = name.substr(0, fragment);
    uri += uri.find('?') == std::string::npos ? "?immutable=1" : "&immutable=1";
    if (fragment != std::string::npos) uri += name.substr(fragment);
    return uri;
  }
  // A path: the characters that mean something in a URI are escaped; "file://" before an
  // absolute path leaves the authority empty.
  std::string uri = name.starts_with('/') ? "file://" : "file:";
  for (const char c : name) {
    if (c == '%' || c == '?' || c == '#')
      uri += c == '%' ? "%25" : (c == '?' ? "%3f" : "%23");
    else
      uri += c;
  }
  return uri + "?immutable=1";
}

}  // namespace

Query::Query(Query&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), cached_(other.cached_) {}

Query::~Query() {
  if (!stmt_) return;
  if (cached_) {
    // A reset alone keeps the bound values, so they are cleared separately.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

bool Query::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // step.
  return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8) == SQLITE_OK;
}

bool Query::bind(int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

int Query::step() {
  return sqlite3_step(stmt_);
}

std::optional<std::int64_t> Query::int64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, col);
}

std::optional<std::string> Query::text(int col) const {
  auto view = text_view(col);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::optional<std::string_view> Query::text_view(int col) const {
  // The type is checked before the text is fetched, because fetching would convert a number to
  // text.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr) return std::string_view();
  return std::string_view(p, static_cast<std::size_t>(n));
}

std::optional<ReadOnlyDb> ReadOnlyDb::open(const std::filesystem::path& path,
                                           std::string_view probe) {
  const std::string& name = path.native();
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  configure_sqlite();
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(immutable_uri(name).c_str(), &raw,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand back a handle even when opening fails, so it is wrapped before the check and
  // closed on every return.
  ReadOnlyDb db(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  auto q = db.prepare(probe);
  if (!q) return std::nullopt;
  const int step = q->step();
  if (step != SQLITE_ROW && step != SQLITE_DONE) return std::nullopt;
  return db;
}

ReadOnlyDb::ReadOnlyDb(ReadOnlyDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  // A moved-from map has no promised content; statements left in it would be finalized twice.
  other.cache_.clear();
}

ReadOnlyDb& ReadOnlyDb::operator=(ReadOnlyDb&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

ReadOnlyDb::~ReadOnlyDb() {
  close();
}

void ReadOnlyDb::close() {
  // Statements go before their connection. An uncached one still held elsewhere delays the real
  // close until it is finalized.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::optional<Query> ReadOnlyDb::prepare(std::string_view sql) {
  if (!db_) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  // Empty or comment-only SQL gives SQLITE_OK with a null statement, which counts as failure here.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
          SQLITE_OK ||
      stmt == nullptr) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  return Query(stmt, false);
}

std::optional<Query> ReadOnlyDb::prepare_cached(std::string_view sql) {
  if (!db_) return std::nullopt;
  // The key is the exact SQL text. Two live handles for the same text would share one cursor and
  // its bindings, so the first must end before the text is asked for again.
  if (auto it = cache_.find(std::string(sql)); it != cache_.end()) return Query(it->second, true);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK ||
      stmt == nullptr) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  cache_.emplace(std::string(sql), stmt);
  return Query(stmt, true);
}

}  // namespace tessoru_base
