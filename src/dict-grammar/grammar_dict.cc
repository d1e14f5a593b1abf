/*
 * Answers grammar-point queries from one SQLite table. open() puts the connection in a guarded
 * holder, and each query method enters that guard, prepares a fixed statement, binds its arguments
 * and copies the rows out as owned strings before the guard is left. The three statements select
 * the same five columns in one order, so a single row reader serves them all.
 */
#include "dict-grammar/grammar_dict.h"

#include <utility>

#include "base/guarded.h"
#include "base/read_only_db.h"

namespace tessoru_dict_grammar {
namespace {

using tessoru_base::Query;
using tessoru_base::ReadOnlyDb;

constexpr std::string_view kAllSql =
    "SELECT level, point, meaning, usage, example FROM grammar ORDER BY rowid ASC";
constexpr std::string_view kFindSql =
    "SELECT level, point, meaning, usage, example FROM grammar WHERE level = ?1 AND point = ?2 "
    "LIMIT 1";
// The comparison yields 0 for a row with an example and 1 for an empty one, so ascending order
// puts the rows with examples first.
constexpr std::string_view kByLevelSql =
    "SELECT level, point, meaning, usage, example FROM grammar\n"
    "  WHERE level = ?1 ORDER BY (example = '') ASC, rowid ASC";

// The current row as a point; nothing when a column is not text.
std::optional<GrammarPoint> row_point(const Query& q) {
  GrammarPoint p;
  // The order here must match the column order of the three SELECT lists, since column i is
  // written to fields[i].
  std::string* fields[] = {&p.level, &p.point, &p.meaning, &p.usage, &p.example};
  for (int i = 0; i < 5; ++i) {
    auto t = q.text(i);
    if (!t) return std::nullopt;
    *fields[i] = std::move(*t);
  }
  return p;
}

// Every readable row; a stepping error ends the list with what was read.
std::vector<GrammarPoint> rows(Query& q) {
  std::vector<GrammarPoint> out;
  while (q.step() == SQLITE_ROW) {
    // A row with a non-text column is skipped and the reading goes on.
    if (auto p = row_point(q)) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

struct GrammarDict::Connection {
  explicit Connection(ReadOnlyDb d) : db(std::move(d)) {}
  tessoru_base::Guarded<ReadOnlyDb> db;
};

GrammarDict::GrammarDict(std::unique_ptr<Connection> c) : c_(std::move(c)) {}
GrammarDict::GrammarDict(GrammarDict&&) noexcept = default;
GrammarDict& GrammarDict::operator=(GrammarDict&&) noexcept = default;
// The destructor and the moves are defaulted here because unique_ptr needs the complete Connection
// to delete it.
GrammarDict::~GrammarDict() = default;

std::optional<GrammarDict> GrammarDict::open(const std::filesystem::path& path) {
  auto db = ReadOnlyDb::open(path, "SELECT 1 FROM grammar LIMIT 1");
  if (!db) return std::nullopt;
  return GrammarDict(std::make_unique<Connection>(std::move(*db)));
}

std::vector<GrammarPoint> GrammarDict::all() const {
  // c_ is null after a move, so a moved-from dictionary answers as an empty one.
  if (!c_) return {};
  return c_->db.with_or(std::vector<GrammarPoint>{}, [](ReadOnlyDb& db) {
    auto q = db.prepare_cached(kAllSql);
    return q ? rows(*q) : std::vector<GrammarPoint>{};
  });
}

std::optional<GrammarPoint> GrammarDict::find(std::string_view level,
                                              std::string_view point) const {
  if (!c_) return std::nullopt;
  auto found = c_->db.with([&](ReadOnlyDb& db) -> std::optional<GrammarPoint> {
    auto q = db.prepare_cached(kFindSql);
    if (!q || !q->bind(1, level) || !q->bind(2, point)) return std::nullopt;
    if (q->step() != SQLITE_ROW) return std::nullopt;
    return row_point(*q);
  });
  // The outer optional is empty when the guard gave no access, the inner one when no row was
  // found; both become nothing.
  return found ? *found : std::nullopt;
}

std::vector<GrammarPoint> GrammarDict::by_level(std::string_view level) const {
  if (!c_) return {};
  return c_->db.with_or(std::vector<GrammarPoint>{}, [&](ReadOnlyDb& db) {
    auto q = db.prepare_cached(kByLevelSql);
    if (!q || !q->bind(1, level)) return std::vector<GrammarPoint>{};
    return rows(*q);
  });
}

}  // namespace tessoru_dict_grammar
