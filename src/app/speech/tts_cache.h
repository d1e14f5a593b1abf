#pragma once
// The speech cache folder `tts-cache` in the data root: pruning of an earlier generation's files at
// start, and the warm-up with today's due words.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"

namespace tessoru {

// The cache generation the speech files of this version belong to.
inline constexpr std::string_view kTtsCacheEpoch = "4";

// When the folder's EPOCH file does not hold exactly the current generation, deletes every file
// directly in the folder with the extension "pcm", logs the count when it is not 0, creates the
// folder when missing and writes the generation into EPOCH. Never fails.
void prune_stale_tts_cache(const std::filesystem::path& folder);

// Synthesises the due texts not yet cached. Does nothing while the engine slot is empty (the
// engine is not part of this build yet, so the slot always is).
void warm_tts_cache(const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine,
                    const std::filesystem::path& folder, const std::vector<std::string>& texts);

}  // namespace tessoru
