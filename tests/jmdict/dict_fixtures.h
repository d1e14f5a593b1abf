/*
 * Turns vectors of plain row structs into SQLite files that tests can open as dictionaries. Each
 * write function opens a SqlFile on the path, creates its tables and begins a transaction, inserts
 * the rows through a binding lambda, then commits; the connection closes when the function
 * returns. SQLite and open failures are thrown as std::runtime_error. The target folder must
 * already exist, which fresh_dir takes care of.
 */
#pragma once
// Small JMdict, Chinese-gloss and grammar-point databases written by the tests themselves.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessoru_test {

// Each seq must be distinct within one write_jmdict call, since it becomes the primary key and a
// duplicate makes the insert throw.
struct JmEntry {
  std::int64_t seq = 0;
  std::string kana;  // readings joined with 、
  bool common = false;
  std::string pos;
  std::string brief;
  std::string senses;              // one per line
  std::vector<std::string> forms;  // written and kana forms
};

// Several rows may share a seq, because the table's index on it is not unique.
struct ZhRow {
  std::int64_t seq = 0;
  std::string gloss;
  double q = 2;
};

struct GrammarRow {
  std::string level, point, meaning, usage, example;
};

// Owns the connection for its lifetime. Copying is deleted because two owners would close the same
// handle twice.
class SqlFile {
 public:
  explicit SqlFile(const std::filesystem::path& path) {
    // Starts from an empty database, as CREATE TABLE would fail on tables left in an old file. A
    // missing file is no error here.
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("open " + path.string());
  }
  ~SqlFile() { sqlite3_close(db_); }
  SqlFile(const SqlFile&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    // One string may hold several statements; SQLite runs them in turn and stops at the first
    // failure.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg + " in " + sql);
    }
  }

  // Runs one statement per row, binding the values in order (text, integer or real).
  template <class Row, class Bind>
  void insert(const std::string& sql, const std::vector<Row>& rows, Bind bind) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    for (const auto& r : rows) {
      bind(s, r);
      // A finished statement reports SQLITE_DONE, so this suits statements that return no rows.
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      // A stepped statement must be reset before it can be bound again. Clearing then sets every
      // parameter to NULL, so a value the binder skips cannot carry over from the previous row.
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
    sqlite3_finalize(s);
  }

 private:
  sqlite3* db_ = nullptr;
};

inline void bind_text(sqlite3_stmt* s, int i, const std::string& t) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the string need not outlive this call.
  // Parameter numbers start at 1.
  sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

inline void write_jmdict(const std::filesystem::path& path, const std::vector<JmEntry>& entries) {
  SqlFile db(path);
  db.exec(
      "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT, "
      "brief TEXT, senses TEXT);"
      "CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);"
      "CREATE INDEX form_key ON form(key);"
      "BEGIN");
  db.insert("INSERT INTO entry VALUES (?1, ?2, ?3, ?4, ?5, ?6)", entries,
            [](sqlite3_stmt* s, const JmEntry& e) {
              sqlite3_bind_int64(s, 1, e.seq);
              bind_text(s, 2, e.kana);
              sqlite3_bind_int(s, 3, e.common ? 1 : 0);
              bind_text(s, 4, e.pos);
              bind_text(s, 5, e.brief);
              bind_text(s, 6, e.senses);
            });
  // Flattens the entries to one row per form: seq 1 with forms 猫 and ねこ gives (猫, 1) and (ねこ, 1).
  // An entry without forms gets no form row.
  std::vector<std::pair<std::string, std::int64_t>> forms;
  for (const auto& e : entries)
    for (const auto& f : e.forms) forms.emplace_back(f, e.seq);
  db.insert("INSERT INTO form VALUES (?1, ?2)", forms, [](sqlite3_stmt* s, const auto& f) {
    bind_text(s, 1, f.first);
    sqlite3_bind_int64(s, 2, f.second);
  });
  db.exec("COMMIT");
}

inline void write_zh(const std::filesystem::path& path, const std::vector<ZhRow>& rows) {
  SqlFile db(path);
  db.exec(
      "CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL); CREATE INDEX zh_seq ON zh(seq); "
      "BEGIN");
  db.insert("INSERT INTO zh VALUES (?1, ?2, ?3)", rows, [](sqlite3_stmt* s, const ZhRow& r) {
    sqlite3_bind_int64(s, 1, r.seq);
    bind_text(s, 2, r.gloss);
    sqlite3_bind_double(s, 3, r.q);
  });
  db.exec("COMMIT");
}

inline void write_grammar(const std::filesystem::path& path, const std::vector<GrammarRow>& rows) {
  SqlFile db(path);
  db.exec(
      "CREATE TABLE grammar (level TEXT, point TEXT, meaning TEXT, usage TEXT, example TEXT); "
      "BEGIN");
  db.insert("INSERT INTO grammar VALUES (?1, ?2, ?3, ?4, ?5)", rows,
            [](sqlite3_stmt* s, const GrammarRow& r) {
              bind_text(s, 1, r.level);
              bind_text(s, 2, r.point);
              bind_text(s, 3, r.meaning);
              bind_text(s, 4, r.usage);
              bind_text(s, 5, r.example);
            });
  db.exec("COMMIT");
}

// Directories handed out by fresh_dir, removed when the test process ends.
struct ScratchDirs {
  std::vector<std::filesystem::path> dirs;
  ~ScratchDirs() {
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};

// A fresh directory for one test's databases.
inline std::filesystem::path fresh_dir(const std::string& name) {
  static ScratchDirs scratch;
  // The process id keeps test processes running side by side apart. Within one process, reusing a
  // name empties the earlier directory.
  auto dir = std::filesystem::temp_directory_path() /
             ("tessoru-dicts-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  scratch.dirs.push_back(dir);
  return dir;
}

}  // namespace tessoru_test
