#pragma once
// Shared helpers of the store tests: a temporary folder, a second raw connection to look at the
// file behind the store's back, and a logical dump of a database file.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/sqlite_store.h"

namespace tessoru_store {

// Breaks the store's lock the way an operation that ends by an exception would.
struct SqliteStoreTestPeer {
  static void break_lock(SqliteStore& store) {
    (void)store.db_.with([](Db&) -> int { throw std::runtime_error("aborted inside the lock"); });
  }
  // Runs SQL on the store's own connection (per-connection settings such as max_page_count).
  static bool exec(SqliteStore& store, const char* sql) {
    return store.db_.with_or(false, [&](Db& db) { return db.exec(sql).has_value(); });
  }
};

}  // namespace tessoru_store

namespace store_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessoru-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A plain connection of its own, for preparing fixtures and checking what the store wrote.
class Raw {
 public:
  explicit Raw(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Raw() { sqlite3_close(db_); }
  Raw(const Raw&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(text + " in: " + sql);
    }
  }

  // The first column of every row as text ("NULL" for a null).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& row : rows(sql)) out.push_back(row.empty() ? "" : row[0]);
    return out;
  }

  // Every row, each value rendered by SQLite's quote().
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    }
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(sqlite3_column_type(stmt, i) == SQLITE_NULL ? "NULL" : (text ? text : ""));
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string one(const std::string& sql) {
    auto values = column(sql);
    return values.empty() ? "<no row>" : values.front();
  }
  std::int64_t integer(const std::string& sql) { return std::stoll(one(sql)); }

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Everything a database file holds, as text: its version, every schema object and every row.
inline std::string dump(const std::filesystem::path& path,
                        const std::set<std::string>& skip_tables = {}) {
  Raw raw(path);
  std::string out = "user_version=" + raw.one("PRAGMA user_version") + "\n";
  for (const auto& row :
       raw.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) {
    if (skip_tables.count(row[2])) continue;
    out += row[0] + " " + row[1] + ": " + row[3] + "\n";
  }
  for (const auto& table : raw.rows("SELECT name, sql LIKE '%WITHOUT ROWID' FROM sqlite_master "
                                    "WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY "
                                    "name")) {
    const std::string& name = table[0];
    if (skip_tables.count(name)) continue;
    out += "[" + name + "]\n";
    // A table without row ids is read in the order of its key.
    const std::string order = table[1] == "1" ? "" : " ORDER BY rowid";
    for (const auto& row : raw.rows("SELECT * FROM \"" + name + "\"" + order)) {
      for (const auto& value : row) out += value + "|";
      out += "\n";
    }
  }
  return out;
}

// Opens the store on a file, failing the test when it cannot.
inline std::unique_ptr<tessoru_store::SqliteStore> open_store(const std::filesystem::path& path) {
  auto store = tessoru_store::SqliteStore::open(path);
  if (!store) {
    ADD_FAILURE() << "store did not open: " << store.error().message;
    return nullptr;
  }
  return std::move(*store);
}

}  // namespace store_test
