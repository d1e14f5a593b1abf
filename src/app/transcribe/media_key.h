#pragma once
// The media key under which a file's transcription is cached: it changes whenever the file is
// changed, replaced or touched, so an old entry is simply never read again.

#include <filesystem>
#include <optional>
#include <string>

namespace tessoru {

// SHA-256 (hex) of "asr|{canonical path}|{size}|{modification time in whole seconds}"; nothing
// when the path cannot be made canonical or its metadata read (a time before 1970 included).
std::optional<std::string> asr_media_key(const std::filesystem::path& path);

}  // namespace tessoru
