/*
 * Writes a byte count exactly, in the largest unit that divides it.
 */
#include "assets/size_label.h"

#include <fmt/format.h>

namespace tessoru_assets {

std::string size_label(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  // Zero would otherwise pass as "0 GiB"; 1536 leaves 512 over 1024 and becomes "1536 B".
  if (bytes != 0 && bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes != 0 && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} B", bytes);
}

}  // namespace tessoru_assets
