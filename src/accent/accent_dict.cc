/*
 * Looks up the accent number of a word by its surface and reading in a read-only SQLite table.
 * open() ties a database connection to its path and a stamp of the file, and reopen() makes a
 * second connection that carries the same stamp. Lookups run inside the guarded connection and
 * choose among the rows of one surface. An object without a connection, as after a move, answers
 * with nothing instead of failing.
 */
#include "accent/accent_dict.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/file_stamp.h"
#include "base/guarded.h"
#include "base/read_only_db.h"

namespace tessoru_accent_jp {

// The statement is prepared once and kept with the connection: the word list asks for the accent
// of every saved word.
struct AccentDict::Connection {
  Connection(tessoru_base::ReadOnlyDb d, std::string s, std::filesystem::path p)
      : db(std::move(d)), stamp(std::move(s)), path(std::move(p)) {}
  tessoru_base::Guarded<tessoru_base::ReadOnlyDb> db;
  std::string stamp;
  std::filesystem::path path;
};

// The constructor, moves and destructor are defined here because the unique_ptr needs the complete
// Connection to delete it.
AccentDict::AccentDict(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
AccentDict::AccentDict(AccentDict&&) noexcept = default;
AccentDict& AccentDict::operator=(AccentDict&&) noexcept = default;
AccentDict::~AccentDict() = default;

namespace {

std::optional<tessoru_base::ReadOnlyDb> open_db(const std::filesystem::path& path) {
  return tessoru_base::ReadOnlyDb::open(path, "SELECT 1 FROM accent LIMIT 1");
}

}  // namespace

std::optional<AccentDict> AccentDict::open(const std::filesystem::path& path) {
  auto db = open_db(path);
  if (!db) return std::nullopt;
  return AccentDict(
      std::make_unique<Connection>(std::move(*db), tessoru_base::file_stamp(path), path));
}

// Keeps the stamp of the first open instead of taking a new one, so both objects report the same
// stamp even if the file has changed since.
std::optional<AccentDict> AccentDict::reopen() const {
  if (!connection_) return std::nullopt;
  auto db = open_db(connection_->path);
  if (!db) return std::nullopt;
  return AccentDict(
      std::make_unique<Connection>(std::move(*db), connection_->stamp, connection_->path));
}

const std::string& AccentDict::stamp() const {
  // Gives the returned reference something to point at when there is no connection.
  static const std::string none;
  return connection_ ? connection_->stamp : none;
}

// With the reading as its own fallback, the choice is an exact match or else the first row.
std::optional<std::int64_t> AccentDict::accent(std::string_view surface,
                                               std::string_view reading) const {
  return accent(surface, reading, reading);
}

// An exact reading wins at once, then the first row with the fallback reading, then the first
// usable row. With rows A=0, B=2, C=1, reading C gives 1, reading X with fallback B gives 2, and X
// with fallback Y gives 0.
std::optional<std::int64_t> AccentDict::accent(std::string_view surface, std::string_view reading,
                                               std::string_view fallback) const {
  if (!connection_) return std::nullopt;
  auto answer =
      connection_->db.with([&](tessoru_base::ReadOnlyDb& db) -> std::optional<std::int64_t> {
        auto q = db.prepare_cached("SELECT reading, accent FROM accent WHERE surface = ?1");
        if (!q || !q->bind(1, surface)) return std::nullopt;
        std::optional<std::int64_t> first, second;
        while (true) {
          const int rc = q->step();
          if (rc == SQLITE_DONE) break;
          // An error partway drops the candidates found so far, since a better row might not have
          // been read yet.
          if (rc != SQLITE_ROW) return std::nullopt;
          const auto row_reading = q->text_view(0);
          const auto kernel = q->int64(1);
          if (!row_reading || !kernel) continue;
          if (*row_reading == reading) return *kernel;
          if (!second && *row_reading == fallback) second = *kernel;
          if (!first) first = *kernel;
        }
        return second ? second : first;
      });
  // with() wraps the result in an optional of its own; both kinds of empty become nullopt.
  return answer ? *answer : std::nullopt;
}

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap to 44, and -1 becomes 0.
std::uint8_t kernel_u8(std::int64_t kernel) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(kernel, 0, 255));
}

}  // namespace tessoru_accent_jp
