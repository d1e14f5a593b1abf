#pragma once
// Unpacking a downloaded gzip tar into the assets root.
//
// Only regular files and directories are written, each at its own relative path under the root,
// replacing what is there; links, devices and FIFOs are skipped, and so is every entry whose path
// is absolute, climbs with "..", or would pass through a symbolic link. Owners and set-id bits are
// never applied.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tessoru_assets {

// Unpacks `archive` (gzip and tar only) into `root`, which must exist. Errors are the text after
// "解压: " or "重开归档: " as the caller words it: {open failed?, text}.
struct UnpackError {
  bool reopening = false;  // the archive file could not be opened
  std::string text;
};
std::expected<void, UnpackError> unpack_tar_gz(const std::filesystem::path& archive,
                                               const std::filesystem::path& root,
                                               std::uint64_t max_bytes);

}  // namespace tessoru_assets
