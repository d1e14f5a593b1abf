#include <string>

#include "tessoru-dicts/build.h"
#include "tessoru-dicts/sqlite_out.h"
#include "tessoru-dicts/unidic_lex.h"

namespace tessoru_dicts {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE accent (surface TEXT NOT NULL, reading TEXT NOT NULL, accent INTEGER NOT NULL);"
    "BEGIN;";

}  // namespace

std::expected<AccentCounts, std::string> write_accent(std::istream& lexicon,
                                                      const std::filesystem::path& path) {
  AccentCounts n;
  AccentRows rows;
  for (std::string line; std::getline(lexicon, line);) {
    ++n.lines;
    auto row = parse_lex_line(line);
    if (row)
      rows.add(std::move(*row));
    else if (row.error().kind == LexSkip::Kind::broken && !line.empty())
      ++n.broken;
  }
  if (lexicon.bad()) return std::unexpected("read error");

  auto db = open_bulk(path, kSchema);
  if (!db) return std::unexpected(db.error());
  // Rows go in grouped by surface and in the order the look-up should meet them: an index on
  // the surface hands a surface's rows back in insertion order.
  for (const auto& r : rows.take()) {
    auto insert = db->prepare("INSERT INTO accent VALUES (?1, ?2, ?3)");
    if (!insert) return std::unexpected(insert.error().message);
    if (!insert->bind_all(r.surface, r.reading, r.accent).run())
      return std::unexpected(failure(*db));
    ++n.rows;
  }
  if (auto ok = run(*db, "COMMIT; CREATE INDEX accent_surface ON accent(surface);"); !ok)
    return std::unexpected(ok.error());
  return n;
}

}  // namespace tessoru_dicts
