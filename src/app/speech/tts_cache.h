#pragma once
// The speech cache `tts-cache` in the data root: renderings stored under the key of what was asked
// for, so that a repeated text costs one file read; the warm-up that renders today's due words
// after start; and the pruning of files left by an earlier model generation.
//
// A cache file "{key}.pcm" is the sample rate as 4 little-endian bytes followed by the 16-bit
// little-endian samples, nothing else. Sync uploads these files for saved words, so their names
// and bytes are a contract. A file is written under a name of its own and renamed into place, so
// a reader never sees a torn file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "tts-kokoro/tts_cache_key.h"
#include "tts-kokoro/waveform.h"

namespace tessoru {

using tessoru_tts_kokoro::Speech;
using tessoru_tts_kokoro::tts_cache_key;

// The cache generation the speech files of this version belong to, as written in EPOCH.
inline const std::string kTtsCacheEpoch = std::to_string(tessoru_tts_kokoro::kTtsCacheEpoch);

// The pause between two renderings of the warm-up, and the most it renders per start.
inline constexpr std::chrono::milliseconds kWarmPause{250};
inline constexpr std::size_t kWarmLimit = 40;

using Sleep = std::function<void(std::chrono::milliseconds)>;

// The samples as 16-bit little-endian bytes, as stored after the rate header and as `speak` sends
// them in Base64.
std::string pcm_le_bytes(const std::vector<std::int16_t>& samples);

// The cached rendering of `key`; nothing for a missing or unreadable file, one shorter than 4 bytes
// or of odd length. A file of exactly 4 bytes is a rendering without samples.
std::optional<Speech> tts_cache_read(const std::filesystem::path& folder, std::string_view key);

// The rendering of a text: from the cache when it holds the key, else from the engine (word mode
// or sentence), written to the cache (errors of that write are ignored). A speed that is not
// finite, not above 0 or above 100 is refused with "语速超出范围:{}" before anything else; an empty
// engine slot answers "发音模型尚未就绪或资源缺失".
std::expected<Speech, std::string> synth_cached(
    const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine, const std::filesystem::path& folder,
    std::string_view text, bool english, std::string_view lang, bool word, float speed);

// Renders the due words not yet cached, Japanese, word mode, speed 1: at most 40 a start, paused
// 250 ms (`sleep`) between two renderings; stops at the first failure and logs how many it did.
// Does nothing while the engine slot is empty.
void warm_tts_cache(const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine,
                    const std::filesystem::path& folder, const std::vector<std::string>& texts,
                    const Sleep& sleep);
void warm_tts_cache(const SharedSlot<tessoru_tts_kokoro::KokoroTts>& engine,
                    const std::filesystem::path& folder, const std::vector<std::string>& texts);

// When the folder's EPOCH file does not hold exactly the current generation, deletes every file
// directly in the folder with the extension "pcm", logs the count when it is not 0, creates the
// folder when missing and writes the generation into EPOCH. Never fails.
void prune_stale_tts_cache(const std::filesystem::path& folder);

}  // namespace tessoru
