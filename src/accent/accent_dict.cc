#include "accent/accent_dict.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.h"

namespace tessoru_accent_jp {
namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return nullptr;
  return Statement(stmt);
}

}  // namespace

struct AccentDict::Connection {
  explicit Connection(Db d) : db(std::move(d)) {}
  tessoru_base::Guarded<Db> db;
};

AccentDict::AccentDict(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
AccentDict::AccentDict(AccentDict&&) noexcept = default;
AccentDict& AccentDict::operator=(AccentDict&&) noexcept = default;
AccentDict::~AccentDict() = default;

std::optional<AccentDict> AccentDict::open(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  Statement probe = prepare(db.get(), "SELECT 1 FROM accent LIMIT 1");
  if (!probe) return std::nullopt;
  const int step = sqlite3_step(probe.get());
  if (step != SQLITE_ROW && step != SQLITE_DONE) return std::nullopt;
  probe.reset();
  return AccentDict(std::make_unique<Connection>(std::move(db)));
}

std::optional<std::int64_t> AccentDict::accent(std::string_view surface,
                                               std::string_view reading) const {
  if (!connection_) return std::nullopt;
  auto answer = connection_->db.with([&](Db& db) -> std::optional<std::int64_t> {
    Statement stmt = prepare(db.get(), "SELECT reading, accent FROM accent WHERE surface = ?1");
    if (!stmt) return std::nullopt;
    if (sqlite3_bind_text(stmt.get(), 1, surface.data(), static_cast<int>(surface.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
      return std::nullopt;
    std::optional<std::int64_t> first;
    while (true) {
      const int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return std::nullopt;
      if (sqlite3_column_type(stmt.get(), 0) != SQLITE_TEXT ||
          sqlite3_column_type(stmt.get(), 1) != SQLITE_INTEGER)
        continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
      const std::string_view row_reading(
          text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
      const std::int64_t kernel = sqlite3_column_int64(stmt.get(), 1);
      if (row_reading == reading) return kernel;
      if (!first) first = kernel;
    }
    return first;
  });
  return answer ? *answer : std::nullopt;
}

std::uint8_t kernel_u8(std::int64_t kernel) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(kernel, 0, 255));
}

}  // namespace tessoru_accent_jp
