#pragma once
// A whole file's bytes, or the operating system's error.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessoru::media {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace tessoru::media
