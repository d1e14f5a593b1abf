#pragma once
// The Content-Type of a media file, by its extension.

#include <filesystem>
#include <string_view>

namespace tessoru::media {

// "video/mp4", "audio/mpeg", ...; "application/octet-stream" for any other, no or non-UTF-8
// extension.
std::string_view mime_type(const std::filesystem::path& path);

}  // namespace tessoru::media
