#include "dict-grammar/grammar_dict.h"

#include <sqlite3.h>

#include <utility>

#include "base/guarded.h"

namespace tessoru_dict_grammar {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

constexpr std::string_view kAllSql =
    "SELECT level, point, meaning, usage, example FROM grammar ORDER BY rowid ASC";
constexpr std::string_view kFindSql =
    "SELECT level, point, meaning, usage, example FROM grammar WHERE level = ?1 AND point = ?2 "
    "LIMIT 1";
constexpr std::string_view kByLevelSql =
    "SELECT level, point, meaning, usage, example FROM grammar\n"
    "  WHERE level = ?1 ORDER BY (example = '') ASC, rowid ASC";

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return nullptr;
  return Statement(stmt);
}

bool bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  return sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
         SQLITE_OK;
}

std::optional<std::string> text_at(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  if (p == nullptr) return std::string();
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

// The current row as a point; nothing when a column is not text.
std::optional<GrammarPoint> row_point(sqlite3_stmt* s) {
  GrammarPoint p;
  std::string* fields[] = {&p.level, &p.point, &p.meaning, &p.usage, &p.example};
  for (int i = 0; i < 5; ++i) {
    auto t = text_at(s, i);
    if (!t) return std::nullopt;
    *fields[i] = std::move(*t);
  }
  return p;
}

// Every readable row; a stepping error ends the list with what was read.
std::vector<GrammarPoint> rows(sqlite3_stmt* s) {
  std::vector<GrammarPoint> out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (auto p = row_point(s)) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

struct GrammarDict::Connection {
  explicit Connection(Db d) : db(std::move(d)) {}
  tessoru_base::Guarded<Db> db;
};

GrammarDict::GrammarDict(std::unique_ptr<Connection> c) : c_(std::move(c)) {}
GrammarDict::GrammarDict(GrammarDict&&) noexcept = default;
GrammarDict& GrammarDict::operator=(GrammarDict&&) noexcept = default;
GrammarDict::~GrammarDict() = default;

std::optional<GrammarDict> GrammarDict::open(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  {
    Statement probe = prepare(db.get(), "SELECT 1 FROM grammar LIMIT 1");
    if (!probe) return std::nullopt;
    const int step = sqlite3_step(probe.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return std::nullopt;
  }
  return GrammarDict(std::make_unique<Connection>(std::move(db)));
}

std::vector<GrammarPoint> GrammarDict::all() const {
  if (!c_) return {};
  return c_->db.with_or(std::vector<GrammarPoint>{}, [](Db& db) {
    Statement s = prepare(db.get(), kAllSql);
    return s ? rows(s.get()) : std::vector<GrammarPoint>{};
  });
}

std::optional<GrammarPoint> GrammarDict::find(std::string_view level,
                                              std::string_view point) const {
  if (!c_) return std::nullopt;
  auto found = c_->db.with([&](Db& db) -> std::optional<GrammarPoint> {
    Statement s = prepare(db.get(), kFindSql);
    if (!s || !bind_text(s.get(), 1, level) || !bind_text(s.get(), 2, point)) return std::nullopt;
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return row_point(s.get());
  });
  return found ? *found : std::nullopt;
}

std::vector<GrammarPoint> GrammarDict::by_level(std::string_view level) const {
  if (!c_) return {};
  return c_->db.with_or(std::vector<GrammarPoint>{}, [&](Db& db) {
    Statement s = prepare(db.get(), kByLevelSql);
    if (!s || !bind_text(s.get(), 1, level)) return std::vector<GrammarPoint>{};
    return rows(s.get());
  });
}

}  // namespace tessoru_dict_grammar
