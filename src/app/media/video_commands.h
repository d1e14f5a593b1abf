#pragma once
// The video side of the Material screen: serving a local video or audio file to the page with its
// subtitle cues (and their translations, or an earlier machine transcription), stopping it, and
// the file dialog that picks media.

#include <filesystem>
#include <optional>
#include <string>

#include "app/router/invoke.h"
#include "app/router/records.h"

namespace tessoru {

struct AppState;

// Serves `path` in place of the open video and answers its cues; only a server that cannot start
// fails. Every subtitle problem is told through `note`.
std::expected<VideoOpenDto, std::string> open_video(AppState& state,
                                                    const std::filesystem::path& path,
                                                    const std::optional<std::string>& subtitle);
void close_video(AppState& state);

namespace video_commands {
Outcome video_open(Invocation& inv);
Outcome video_close(Invocation& inv);
Outcome pick_media_files(Invocation& inv);
}  // namespace video_commands

}  // namespace tessoru
