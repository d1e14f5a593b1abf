#pragma once
// The subtitle files beside a video: its Japanese subtitle, and a translation in the learner's own
// language. Files are matched by the video's name and the language tags that follow it
// ("Ep01.ja.srt", "Ep01 [简体].ass").

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tessoru::media {

// The entry names of a folder in the order the system lists them; nothing when it cannot be read.
using ListFolder =
    std::function<std::optional<std::vector<std::filesystem::path>>(const std::filesystem::path&)>;

std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// The Japanese subtitle: a file tagged Japanese, else one with nothing after the video's name,
// else one with only unknown words after it; the first listed wins among equals.
std::optional<std::filesystem::path> find_subtitle(const std::filesystem::path& video,
                                                   const ListFolder& list = list_folder);

// The translation for the native language "zh", "en" or "vi" (any other gives nothing): the first
// file tagged with that language, one not also tagged Japanese preferred.
std::optional<std::filesystem::path> find_translation(const std::filesystem::path& video,
                                                      std::string_view native,
                                                      const ListFolder& list = list_folder);

}  // namespace tessoru::media
