/*
 * Finds a Content-Type by a linear search of a small table, after the extension has lost its dot,
 * passed a UTF-8 check and been lower-cased.
 */
#include "media/mime.h"

#include <array>
#include <string>
#include <utility>

#include "base/unicode.h"

namespace tessoru::media {
namespace {

// The fallback row has to stay last: mime_type answers kTypes.back() for whatever it cannot match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes = {{
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"ogg", "video/ogg"},
    {"ogv", "video/ogg"},
    {"m4a", "audio/mp4"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"aac", "audio/aac"},
    {"flac", "audio/flac"},
    {"", "application/octet-stream"},
}};

}  // namespace

std::string_view mime_type(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // path::extension() keeps the dot, so ".MP4" becomes "MP4" here and "mp4" in the loop below.
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !tessoru_base::unicode::is_valid_utf8(extension)) {
    return kTypes.back().second;
  }
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return kTypes.back().second;
}

}  // namespace tessoru::media
