#include "tessoru-dicts/sqlite_out.h"

namespace tessoru_dicts {

std::expected<tessoru_store::Db, std::string> open_bulk(const std::filesystem::path& path,
                                                        const char* schema) {
  auto db = tessoru_store::Db::open(path);
  if (!db) return std::unexpected(path.string() + ": " + db.error().message);
  // A negative cache_size counts KiB, so -65536 allows 64 MiB of pages.
  if (auto ok = run(*db,
                    "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                    "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -65536;");
      !ok)
    return std::unexpected(ok.error());
  if (auto ok = run(*db, schema); !ok) return std::unexpected(ok.error());
  return std::move(*db);
}

std::expected<void, std::string> run(tessoru_store::Db& db, const char* sql) {
  auto ok = db.exec(sql);
  if (!ok) return std::unexpected(ok.error().message);
  return {};
}

std::string failure(tessoru_store::Db& db) {
  return db.last_error().message;
}

}  // namespace tessoru_dicts
