/*
 * Fills the word database from an EDICT stream. Each line is decoded, parsed and written as one
 * entry row plus a form row for every distinct spelling, tied together by the line number. Lines
 * that give no entry are skipped, while a database or read error ends the run before the commit.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tessoru-dicts/build.h"
#include "tessoru-dicts/edict_line.h"
#include "tessoru-dicts/euc_jp.h"
#include "tessoru-dicts/sqlite_out.h"

namespace tessoru_dicts {
namespace {

// The look-up joins `form` to `entry` by number; the covering index answers the form side.
constexpr const char* kSchema =
    "CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT NOT NULL, common INTEGER NOT NULL, "
    "pos TEXT NOT NULL, brief TEXT NOT NULL, senses TEXT NOT NULL);"
    "CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL);"
    "BEGIN;";

std::string joined(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (const auto& p : pieces) {
    // Entries hold no empty readings or senses, so testing the text so far is enough to place
    // separators.
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

std::expected<JmdictCounts, std::string> write_jmdict(std::istream& edict,
                                                      const std::filesystem::path& path) {
  auto decoder = EucJpDecoder::create();
  if (!decoder) return std::unexpected("ICU has no EUC-JP converter");
  auto db = open_bulk(path, kSchema);
  if (!db) return std::unexpected(db.error());

  JmdictCounts n;
  std::vector<std::string> forms;
  for (std::string raw; std::getline(edict, raw);) {
    const auto seq = static_cast<std::int64_t>(++n.lines);
    auto text = decoder->decode(raw);
    // A default EdictSkip is of kind broken, so undecodable lines are counted with the unparsable
    // ones.
    auto entry = text ? parse_edict_line(*text) : std::unexpected(EdictSkip{});
    if (!entry) {
      if (entry.error().kind == EdictSkip::Kind::broken) ++n.broken;
      continue;
    }
    const std::string kana = joined(entry->readings, "、");
    const std::string pos = join_labels(entry->pos);
    const std::string senses = joined(entry->senses, "\n");
    auto insert = db->prepare("INSERT INTO entry VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return std::unexpected(insert.error().message);
    if (!insert->bind_all(seq, kana, entry->common ? 1 : 0, pos, entry->brief, senses).run())
      return std::unexpected(failure(*db));

    // Readings equal to a form already listed are left out, so an entry never gets the same key
    // twice.
    forms = entry->written;
    for (const auto& r : entry->readings)
      if (std::find(forms.begin(), forms.end(), r) == forms.end()) forms.push_back(r);
    for (const auto& f : forms) {
      auto add = db->prepare("INSERT INTO form VALUES (?1, ?2)");
      if (!add) return std::unexpected(add.error().message);
      if (!add->bind_all(f, seq).run()) return std::unexpected(failure(*db));
      ++n.forms;
    }
    ++n.entries;
  }
  if (edict.bad()) return std::unexpected("read error");
  // Ends the transaction begun in kSchema, then builds the index once over the full table instead
  // of updating it on every insert.
  if (auto ok = run(*db, "COMMIT; CREATE INDEX form_key ON form(key, seq);"); !ok)
    return std::unexpected(ok.error());
  return n;
}

}  // namespace tessoru_dicts
