#pragma once
// A folder as a gzip-compressed tar in memory, its members named "{folder's name}/{relative path}".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tessoru_archive {

// Directories and regular files, in byte order of their paths; anything else is left out and named
// on standard error.
std::expected<std::vector<std::uint8_t>, std::string> pack_dir(const std::filesystem::path& dir);

}  // namespace tessoru_archive
