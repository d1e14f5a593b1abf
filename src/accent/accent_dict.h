#pragma once
// The pitch-accent dictionary: a read-only SQLite table mapping (written form, hiragana reading) to
// an accent kernel (0 = flat, k >= 1 = the pitch falls after the k-th mora).
//
// Every failure reads as "unknown accent": the dictionary never reports or logs errors itself.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessoru_accent_jp {

class AccentDict {
 public:
  // Opens the file read-only (never creating it) and checks that the `accent` table can be read;
  // an empty table is accepted. Nothing for a missing file, a non-database, a missing table.
  static std::optional<AccentDict> open(const std::filesystem::path& path);

  AccentDict(AccentDict&&) noexcept;
  AccentDict& operator=(AccentDict&&) noexcept;
  ~AccentDict();

  // The kernel of the first row of `surface` whose reading equals `reading` byte for byte, else of
  // the surface's first row; nothing when the surface has no rows or the query fails. Callers pass
  // the reading in hiragana.
  std::optional<std::int64_t> accent(std::string_view surface, std::string_view reading) const;
  // The same with a second reading to try before the first row: the kernel of the first row whose
  // reading is `reading`, else of the first whose reading is `fallback`, else of the first row. An
  // inflected token is found by its dictionary form's reading (降っ, ふっ finds 降る by ふる).
  std::optional<std::int64_t> accent(std::string_view surface, std::string_view reading,
                                     std::string_view fallback) const;

  // The file's stamp when it was opened (see base/file_stamp.h): answers kept from this
  // dictionary stay true while a later run finds the same stamp.
  const std::string& stamp() const;

  // Another connection to the same file, with this one's stamp, for queries that run beside this
  // one's; nothing when the file cannot be opened again.
  std::optional<AccentDict> reopen() const;

 private:
  struct Connection;
  explicit AccentDict(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

// The stored kernel as the unsigned 8-bit value the pattern takes; values outside 0..255 are
// clamped rather than wrapped (a kernel of 257 must not read as 1).
std::uint8_t kernel_u8(std::int64_t kernel);

}  // namespace tessoru_accent_jp
