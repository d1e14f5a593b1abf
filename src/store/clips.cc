// Saved sentences (clips) and their source positions.

#include <fmt/format.h>

#include "store/ops.h"
#include "store/rows.h"
#include "store/sqlite_store.h"
#include "store/word_writes.h"

namespace tessoru_store {
namespace {

using tessoru_core::lang::lang_text;

// Both list queries put this in front of their FROM clause, and read_clip takes the columns by
// position. A new column therefore goes at the end here, in the reader and in the separate SELECT
// of clip(). The language is left out because the list queries filter on it and already know it.
constexpr std::string_view kListColumns =
    "SELECT id, text, origin, created_day, media_path, media_at_ms, doc_char ";

// Reads a row of the list columns starting at `first` (id, text, origin, created_day, media_path,
// media_at_ms, doc_char); nothing when a column has the wrong type.
std::optional<ClipSource> read_clip(const Stmt& s, int first, Lang lang) {
  auto id = s.int64(first);
  auto text = s.text(first + 1);
  auto origin = s.text(first + 2);
  auto day = s.int64(first + 3);
  if (!id || !text || !origin || !day) return std::nullopt;
  std::optional<std::string> path;
  // NULL is tested first so that a clip without a path stays valid, while a stored value that does
  // not read as text rejects the whole row.
  if (!s.is_null(first + 4)) {
    path = s.text(first + 4);
    if (!path) return std::nullopt;
  }
  std::optional<std::int64_t> at_ms;
  std::optional<std::int64_t> doc_char;
  if (!rows::opt_int64(s, first + 5, at_ms) || !rows::opt_int64(s, first + 6, doc_char))
    return std::nullopt;
  return ClipSource{
      *id, std::move(*text), lang, std::move(*origin), *day, anchor_from(path, at_ms, doc_char)};
}

// Every readable row until the statement ends or fails.
std::vector<ClipSource> read_clips(Stmt& stmt, Lang lang) {
  std::vector<ClipSource> out;
  // An unreadable row is skipped but still counts towards the query's LIMIT, so a list can be
  // shorter than the limit although more clips exist.
  while (stmt.step() == SQLITE_ROW) {
    if (auto clip = read_clip(stmt, 0, lang)) out.push_back(std::move(*clip));
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> SqliteStore::save_clip_at(std::string_view text, Lang lang,
                                                      std::string_view origin, std::int64_t day,
                                                      const std::optional<MediaAnchor>& anchor) {
  return db_.with_or(std::optional<std::int64_t>{}, [&](Db& db) {
    return word_writes::insert_clip(db, text, lang, origin, day, anchor);
  });
}

namespace word_writes {

std::optional<std::int64_t> insert_clip(Db& db, std::string_view text, Lang lang,
                                        std::string_view origin, std::int64_t day,
                                        const std::optional<MediaAnchor>& anchor) {
  std::optional<std::string_view> path;
  std::optional<std::int64_t> at_ms;
  std::optional<std::int64_t> doc_char;
  if (anchor) {
    path = anchor->media_path;
    // A position is either a document offset or a time, and the offset wins: an anchor with
    // doc_char 120 stores 120 and leaves media_at_ms unset, whatever time it carries.
    if (anchor->doc_char) {
      doc_char = *anchor->doc_char;
    } else {
      at_ms = anchor->media_at_ms;
    }
  }
  const bool inserted =
      ops::ran(db,
               "INSERT INTO clip_source(text, lang, origin, created_day, media_path, "
               "media_at_ms, doc_char) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
               text, lang_text(lang), origin, day, path, at_ms, doc_char);
  // The row id is asked for only after a successful insert, since SQLite would otherwise still
  // report the id of an earlier one.
  if (!inserted) return std::nullopt;
  return db.last_insert_rowid();
}

}  // namespace word_writes

std::vector<ClipSource> SqliteStore::recent(Lang lang, std::int64_t limit) {
  return db_.with_or(std::vector<ClipSource>{}, [&](Db& db) -> std::vector<ClipSource> {
    // Ids grow with each automatic insert, so descending ids give the newest first, also among
    // clips of one day, which created_day could not order. SQLite takes a negative limit as no
    // limit.
    static const std::string sql =
        std::string(kListColumns) + "FROM clip_source WHERE lang = ?1 ORDER BY id DESC LIMIT ?2";
    auto stmt = db.prepare(sql);
    if (!stmt) return {};
    stmt->bind_all(lang_text(lang), limit);
    return read_clips(*stmt, lang);
  });
}

std::optional<ClipSource> SqliteStore::clip(std::int64_t id) {
  return db_.with_or(std::optional<ClipSource>{}, [&](Db& db) -> std::optional<ClipSource> {
    // The language comes first here, so the list columns start at 1, the offset given to
    // read_clip.
    auto stmt = db.prepare(
        "SELECT lang, id, text, origin, created_day, media_path, media_at_ms, doc_char "
        "FROM clip_source WHERE id = ?1");
    if (!stmt) return std::nullopt;
    stmt->bind(1, id);
    if (stmt->step() != SQLITE_ROW) return std::nullopt;
    auto lang = stmt->text_view(0);
    if (!lang) return std::nullopt;
    // Every stored language other than "en" is read as Japanese.
    return read_clip(*stmt, 1, *lang == "en" ? Lang::en : Lang::ja);
  });
}

std::optional<std::string> SqliteStore::clip_text(std::int64_t id) {
  return db_.with_or(std::optional<std::string>{}, [&](Db& db) {
    return ops::text(db, "SELECT text FROM clip_source WHERE id = ?1", id);
  });
}

std::vector<ClipSource> SqliteStore::clips_containing(Lang lang, std::span<const std::string> terms,
                                                      std::int64_t limit) {
  std::vector<std::string_view> kept;
  for (const auto& term : terms) {
    // SQLite's instr finds an empty string at position 1, so one empty term would match every
    // clip.
    if (!term.empty()) kept.push_back(term);
  }
  // Without a term the SQL would hold an empty pair of parentheses, which does not parse.
  if (kept.empty()) return {};

  std::string sql(kListColumns);
  sql += "FROM clip_source WHERE lang = ?1 AND (";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) sql += " OR ";
    // ?1 is the language and ?2 the limit, so term i is ?(i + 3), and the binding below uses the
    // same offset: two terms give "instr(text, ?3) > 0 OR instr(text, ?4) > 0". Only numbers enter
    // the SQL text. Unlike LIKE, instr takes % and _ literally.
    sql += fmt::format("instr(text, ?{}) > 0", i + 3);
  }
  sql += ") ORDER BY id DESC LIMIT ?2";

  return db_.with_or(std::vector<ClipSource>{}, [&](Db& db) -> std::vector<ClipSource> {
    auto stmt = db.prepare(sql);
    if (!stmt) return {};
    stmt->bind(1, lang_text(lang)).bind(2, limit);
    for (std::size_t i = 0; i < kept.size(); ++i) stmt->bind(static_cast<int>(i) + 3, kept[i]);
    return read_clips(*stmt, lang);
  });
}

}  // namespace tessoru_store
