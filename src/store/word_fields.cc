#include "store/word_fields.h"

#include <utility>
#include <vector>

#include "base/owner_only.h"

namespace tessoru_store {
namespace {

// The layout's version; a file of another version is started again.
constexpr std::int64_t kLayout = 1;

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS source (bit INTEGER PRIMARY KEY, stamp TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS word ("
    "id INTEGER PRIMARY KEY, lang TEXT NOT NULL, lemma TEXT NOT NULL, reading TEXT NOT NULL, "
    "pos TEXT NOT NULL, accent INTEGER, zh TEXT, known INTEGER NOT NULL);"
    // The words are read by a table scan: an index on the language only made each write dearer.
    "DROP INDEX IF EXISTS word_lang;";

std::expected<void, StoreError> set_up(Db& db) {
  // Losing the last writes to a crash costs only their look-ups again.
  (void)db.exec("PRAGMA journal_mode = WAL");
  (void)db.exec("PRAGMA synchronous = OFF");
  // Read through a mapping rather than a copy of each page: the first list of a run reads it all.
  (void)db.exec("PRAGMA mmap_size = 268435456");
  auto version = db.prepare_uncached("PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  if (version->step() != SQLITE_ROW) return std::unexpected(db.last_error());
  const auto found = version->int64(0).value_or(-1);
  version->run();
  if (found != kLayout) {
    if (auto r = db.exec("DROP TABLE IF EXISTS source; DROP TABLE IF EXISTS word;"); !r) return r;
  }
  if (auto r = db.exec(kCreate); !r) return r;
  // Written only when it changes: the file is opened on every run.
  return found == kLayout ? std::expected<void, StoreError>{} : db.exec("PRAGMA user_version = 1");
}

std::expected<Db, StoreError> open_set_up(const std::filesystem::path& path) {
  (void)tessoru_base::make_owner_only_file(path);
  auto db = Db::open(path);
  if (!db) return db;
  if (auto r = set_up(*db); !r) return std::unexpected(std::move(r.error()));
  return db;
}

// The column a source's fields are kept in, and its value once forgotten.
constexpr const char* kForget[kFieldSources] = {"pos = ''", "accent = NULL", "zh = NULL"};

// Reads one row into `row`; false when a value does not have the type the row needs.
bool read_row(const Stmt& s, StoredFields& row) {
  auto id = s.int64(0);
  auto lemma = s.text_view(1);
  auto reading = s.text_view(2);
  auto pos = s.text_view(3);
  auto known = s.int64(6);
  if (!id || !lemma || !reading || !pos || !known || *known < 0 || *known > 7) return false;
  row.id = *id;
  row.lemma.assign(*lemma);
  row.reading.assign(*reading);
  row.pos.assign(*pos);
  row.accent.reset();
  if (auto accent = s.int64(4); accent && *accent >= 0 && *accent <= 255) {
    row.accent = static_cast<std::uint8_t>(*accent);
  }
  row.zh.reset();
  if (auto zh = s.text_view(5)) row.zh = std::string(*zh);
  row.known = static_cast<std::uint8_t>(*known);
  return true;
}

}  // namespace

std::expected<WordFieldsFile, StoreError> WordFieldsFile::open(const std::filesystem::path& path) {
  auto db = open_set_up(path);
  if (!db && (db.error().code & 0xff) != SQLITE_BUSY) {
    // Not ours or damaged: the fields are found again from the dictionaries.
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm"}) {
      auto file = path;
      file += side;
      std::filesystem::remove(file, ec);
    }
    db = open_set_up(path);
  }
  if (!db) return std::unexpected(std::move(db.error()));
  return WordFieldsFile(std::move(*db));
}

std::array<std::string, kFieldSources> WordFieldsFile::stamps() {
  std::array<std::string, kFieldSources> out;
  auto s = db_.prepare("SELECT bit, stamp FROM source");
  if (!s) return out;
  while (s->step() == SQLITE_ROW) {
    auto bit = s->int64(0);
    auto stamp = s->text(1);
    if (bit && stamp && *bit >= 0 && *bit < static_cast<std::int64_t>(kFieldSources)) {
      out[static_cast<std::size_t>(*bit)] = std::move(*stamp);
    }
  }
  return out;
}

bool WordFieldsFile::restamp(FieldSource source, std::string_view stamp) {
  const auto at = static_cast<std::size_t>(source);
  if (!db_.exec("BEGIN IMMEDIATE")) return false;
  const std::string forget =
      std::string("UPDATE word SET ") + kForget[at] + ", known = known & ~?1 WHERE known & ?1";
  auto clear = db_.prepare(forget);
  auto record = db_.prepare(
      "INSERT INTO source(bit, stamp) VALUES(?1, ?2) "
      "ON CONFLICT(bit) DO UPDATE SET stamp = excluded.stamp");
  const bool ok = clear && clear->bind(1, std::int64_t{source_bit(source)}).run() && record &&
                  record->bind_all(static_cast<std::int64_t>(at), stamp).run();
  if (ok && db_.exec("COMMIT")) return true;
  (void)db_.exec("ROLLBACK");
  return false;
}

std::vector<StoredFields> WordFieldsFile::read(std::string_view lang) {
  std::vector<StoredFields> out;
  for_each(lang, [&](StoredFields& row) { out.push_back(std::move(row)); });
  return out;
}

void WordFieldsFile::for_each(std::string_view lang,
                              const std::function<void(StoredFields&)>& visit) {
  // One pass over the table in id order: cheaper than the language index with a row look-up for
  // each entry, when (as usual) every kept word is of the language asked for.
  auto s = db_.prepare(
      "SELECT id, lemma, reading, pos, accent, zh, known FROM word NOT INDEXED WHERE lang = ?1 "
      "ORDER BY id");
  if (!s) return;
  s->bind(1, lang);
  StoredFields row;
  while (s->step() == SQLITE_ROW) {
    if (read_row(*s, row)) visit(row);
  }
}

bool WordFieldsFile::write(std::string_view lang, std::span<const StoredFields> rows,
                           std::span<const std::int64_t> gone) {
  std::vector<const StoredFields*> at;
  at.reserve(rows.size());
  for (const auto& r : rows) at.push_back(&r);
  return write(lang, at, 7, gone);
}

bool WordFieldsFile::write(std::string_view lang, std::span<const StoredFields* const> rows,
                           std::uint8_t keep, std::span<const std::int64_t> gone) {
  if (!db_.exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  {
    auto put = db_.prepare(
        "INSERT OR REPLACE INTO word(id, lang, lemma, reading, pos, accent, zh, known) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ok = put.has_value();
    const bool pos = keep & source_bit(FieldSource::analyser);
    const bool kernel = keep & source_bit(FieldSource::accent);
    const bool zh = keep & source_bit(FieldSource::gloss);
    const std::optional<std::string_view> none;
    for (std::size_t i = 0; ok && i < rows.size(); ++i) {
      const auto& r = *rows[i];
      std::optional<std::int64_t> accent;
      if (kernel && r.accent) accent = *r.accent;
      sqlite3_reset(put->raw());
      ok = put->bind_all(r.id, lang, r.lemma, r.reading, pos ? std::string_view(r.pos) : "", accent,
                         zh && r.zh ? std::optional<std::string_view>(*r.zh) : none,
                         std::int64_t{r.known & keep})
               .run();
    }
  }
  if (ok && !gone.empty()) {
    auto drop = db_.prepare("DELETE FROM word WHERE id = ?1");
    ok = drop.has_value();
    for (std::size_t i = 0; ok && i < gone.size(); ++i) {
      sqlite3_reset(drop->raw());
      ok = drop->bind(1, gone[i]).run();
    }
  }
  if (ok && db_.exec("COMMIT")) return true;
  (void)db_.exec("ROLLBACK");
  return false;
}

}  // namespace tessoru_store
