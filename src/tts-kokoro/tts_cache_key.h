#pragma once
// The name of a rendering in the speech cache, shared by the speak command, its warm-up and sync
// (which uploads the cached audio of saved words): the lower-case hexadecimal SHA-256 of
// "{text}|{lang}|{speed × 100}|{version}|e{epoch}" followed by "|w" in word mode.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessoru_tts_kokoro {

// The generation of the speech model the cached audio belongs to.
inline constexpr std::uint32_t kTtsCacheEpoch = 4;
inline constexpr std::string_view kTtsCacheVersion = "v1";

// The key text before hashing (‘猫|ja|100|v1|e4|w’ for the word 猫 at speed 1). The speed must be
// finite and at most 100; it is multiplied by 100 in 32-bit floats and rounded half away from 0.
std::string tts_cache_key_text(std::string_view text, std::string_view lang,
                               std::string_view version, bool word, float speed);

// The cache key of a rendering: digest of `tts_cache_key_text`.
std::string tts_cache_key(std::string_view text, std::string_view lang, std::string_view version,
                          bool word, float speed);

}  // namespace tessoru_tts_kokoro
