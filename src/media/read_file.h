#pragma once
// A subtitle or text file's bytes, or why they cannot be had: the operating system's error, or
// tessoru_base::NamedFileError when the path names no regular file or the file is past the cap.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessoru::media {

// A subtitle file may hold at most this many bytes (32 MiB).
inline constexpr std::uint64_t kMaxSubtitleBytes = 32ull * 1024 * 1024;

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::uint64_t limit = kMaxSubtitleBytes);

// The learner's text for an error of read_file.
std::string read_file_error_text(const std::filesystem::path& path, std::error_code error,
                                 std::uint64_t limit = kMaxSubtitleBytes);

}  // namespace tessoru::media
