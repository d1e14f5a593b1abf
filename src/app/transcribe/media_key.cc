/*
 * Derives the cache key from a file's resolved path, size and modification time. The contents are
 * not read, so a large video costs no more than a small one.
 */
#include "app/transcribe/media_key.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/unicode.h"

namespace tessoru {

std::optional<std::string> asr_media_key(const std::filesystem::path& path) {
  std::error_code ec;
  // Resolves links and relative parts, so different paths to one file through links share a key.
  // It fails for a file that does not exist.
  const auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  // The path as displayed: bytes that are not UTF-8 read as U+FFFD.
  const std::string shown =
      tessoru_base::unicode::to_utf8(tessoru_base::unicode::code_points(canonical.string()));
  return tessoru_base::digest_hex(fmt::format("asr|{}|{}|{}", shown,
                                              static_cast<std::uint64_t>(st.st_size),
                                              static_cast<std::int64_t>(st.st_mtim.tv_sec)));
}

}  // namespace tessoru
