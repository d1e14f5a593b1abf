#pragma once
// Unpacking a downloaded gzip tar into the assets root.
//
// Only regular files and directories are written, each at its own relative path under the root,
// replacing what is there; links, devices and FIFOs are skipped, and so is every entry whose path
// is absolute, climbs with "..", or would pass through a symbolic link. Owners and set-id bits are
// never applied.
//
// The archive is first unpacked whole into a staging folder beside its files in the root
// (".{archive}.unpack"), and only then moved into place; a marker (".{archive}.unpacked") records
// that the staging folder is complete while the move runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessoru_assets {

inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr std::string_view kStagingSuffix = ".unpack";
inline constexpr std::string_view kStagedSuffix = ".unpacked";

// The staging folder and the marker of the archive named `archive` (its name on the server).
std::filesystem::path staging_dir(const std::filesystem::path& root, std::string_view archive);
std::filesystem::path staged_marker(const std::filesystem::path& root, std::string_view archive);

// Moves a complete staging folder's contents into the root (finishing a move that was cut
// short) and removes the folder and its marker.
std::expected<void, std::string> finish_staged(const std::filesystem::path& root,
                                               std::string_view archive);

// Unpacks `archive` (gzip and tar only) into `root`, which must exist; the staging name is the
// archive file's name without ".part". Errors are the text after
// "解压: " or "重开归档: " as the caller words it: {open failed?, text}.
struct UnpackError {
  bool reopening = false;  // the archive file could not be opened
  std::string text;
};
std::expected<void, UnpackError> unpack_tar_gz(const std::filesystem::path& archive,
                                               const std::filesystem::path& root,
                                               std::uint64_t max_bytes);

}  // namespace tessoru_assets
