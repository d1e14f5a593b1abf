#pragma once
// A home folder whose data root holds many saved words and the dictionaries built from Debian's
// EDICT and UniDic, for benchmarks of the whole application.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/clock.h"
#include "fixtures/build_dirs.h"
#include "store/sqlite_store.h"

namespace bench_home {

namespace fs = std::filesystem;

// jmdict.db and accent.db made once by tessoru-dicts into the build tree.
inline fs::path debian_dicts() {
  const fs::path dir = tessoru_test::binary_dir() / "bench-data" / "debian-dicts";
  if (fs::exists(dir / "jmdict.db") && fs::exists(dir / "accent.db")) return dir;
  const std::string cmd = "'" + tessoru_test::binary_dir().string() +
                          "/bin/tessoru-dicts' build --out '" + dir.string() + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("tessoru-dicts failed");
  return dir;
}

inline void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// `count` saved words in a new database at `path`: real written words with a reading (those of
// the accent dictionary), every fourth saved from a sentence, half of them due today.
inline void fill_words(const fs::path& path, const fs::path& accent_db, std::size_t count) {
  if (!tessoru_store::SqliteStore::open(path)) throw std::runtime_error("store");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
  const std::int64_t today = tessoru_core::clock::local_day(tessoru_core::clock::unix_now());
  const std::string n = std::to_string(count), day = std::to_string(today);
  exec(db, ("ATTACH '" + accent_db.string() + "' AS a").c_str());
  const std::string sql =
      "BEGIN;"
      "CREATE TEMP TABLE w AS SELECT surface, MIN(reading) AS reading FROM a.accent "
      "WHERE length(surface) BETWEEN 1 AND 6 AND surface GLOB '*[一-龯]*' "
      "GROUP BY surface ORDER BY surface LIMIT " + n + ";"
      "INSERT INTO clip_source(id, text, lang, origin, created_day) "
      "SELECT rowid, surface || 'を見た。', 'ja', '查', " + day + " FROM w WHERE rowid % 4 = 0;"
      "INSERT INTO vocab(lemma, reading, lang, gloss, source_id, ease, interval_days, reps, "
      "lapses, due_day) SELECT surface, reading, 'ja', '', "
      "CASE WHEN rowid % 4 = 0 THEN rowid END, 2.5, rowid % 30, rowid % 5, 0, "
      + day + " + rowid % 20 - 10 FROM w;"
      "COMMIT;";
  exec(db, sql.c_str());
  sqlite3_close(db);
}

// A fresh home with `count` saved words (made once per count and copied) and the Debian-built
// dictionaries in its assets folder.
inline fs::path make_home(std::size_t count) {
  const fs::path dicts = debian_dicts();
  const fs::path made = tessoru_test::binary_dir() / "bench-data" /
                        ("tessoru-" + std::to_string(count) + "-words.db");
  if (!fs::exists(made)) {
    const fs::path part = made.string() + ".part";
    fs::remove(part);
    fill_words(part, dicts / "accent.db", count);
    fs::rename(part, made);
  }
  std::string pattern = (fs::temp_directory_path() / "tessoru-bench-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  const fs::path home = pattern;
  const fs::path dict = home / ".tessoru" / "assets" / "v1" / "dict";
  fs::create_directories(dict);
  for (const char* name : {"jmdict.db", "accent.db"}) fs::create_symlink(dicts / name, dict / name);
  fs::copy_file(made, home / ".tessoru" / "tessoru.db");
  return home;
}

}  // namespace bench_home
