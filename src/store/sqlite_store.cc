#include "store/sqlite_store.h"

#include <chrono>
#include <utility>

#include "base/owner_only.h"
#include "store/schema.h"

namespace tessoru_store {

std::int64_t now_secs() {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

std::expected<Db, StoreError> SqliteStore::open_connection(const std::filesystem::path& path) {
  // The learner's data is the learner's alone. SQLite gives the journal, WAL and shared-memory
  // files the mode of the database when it creates them; those of an earlier run are narrowed too.
  if (!path.empty() && path != ":memory:") {
    (void)tessoru_base::make_owner_only_file(path);
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
      auto side = path;
      side += companion;
      if (std::filesystem::exists(side)) (void)tessoru_base::make_owner_only_file(side);
    }
  }
  auto db = Db::open(path);
  // Room for the whole learning database in the page cache (the default holds 2 MiB), so the word
  // lists and counts of a large collection are not read back from the file on every query. The
  // cache grows only as pages are used.
  if (db) (void)db->exec("PRAGMA cache_size = -65536");
  return db;
}

std::expected<void, StoreError> SqliteStore::init(Db& db) {
  // A database whose journal mode cannot change still works in the mode it has.
  (void)db.exec("PRAGMA journal_mode = WAL");
  // In WAL mode a commit that does not wait for the disk still survives a crash of the process; only
  // the last commits before a power cut can be lost. Waiting on every commit made a word-list import
  // of 50,000 rows take minutes.
  (void)db.exec("PRAGMA synchronous = NORMAL");
  if (auto done = db.exec("PRAGMA foreign_keys = ON"); !done) return done;
  for (const char* sql : schema::kInitTables) {
    if (auto done = db.exec(sql); !done) return done;
  }
  if (auto done = migrate(db); !done) return done;
  // Only the due list's speed depends on this index: a database that cannot take it still opens.
  (void)db.exec(schema::kVocabDueReadyIndex);
  return {};
}

std::expected<std::unique_ptr<SqliteStore>, StoreError> SqliteStore::open(
    const std::filesystem::path& path) {
  auto db = open_connection(path);
  if (!db) return std::unexpected(std::move(db.error()));
  if (auto done = init(*db); !done) return std::unexpected(std::move(done.error()));
  return std::make_unique<SqliteStore>(std::move(*db));
}

SqliteStore::SqliteStore(Db db) : db_(std::move(db)) {}

std::optional<MediaAnchor> anchor_from(const std::optional<std::string>& media_path,
                                       std::optional<std::int64_t> media_at_ms,
                                       std::optional<std::int64_t> doc_char) {
  if (!media_path || media_path->empty()) return std::nullopt;
  // Both numbers keep their low 32 bits.
  const auto low32 = [](std::int64_t v) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  };
  if (doc_char && *doc_char >= 0) {
    const std::uint32_t ms = media_at_ms && *media_at_ms >= 0 ? low32(*media_at_ms) : 0;
    return MediaAnchor{*media_path, ms, low32(*doc_char)};
  }
  if (media_at_ms) {
    return MediaAnchor{*media_path, *media_at_ms < 0 ? 0u : low32(*media_at_ms), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace tessoru_store
