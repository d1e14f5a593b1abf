/*
 * Joins everything that tells one rendering from another into a single text and hashes it.
 */
#include "tts-kokoro/tts_cache_key.h"

#include <fmt/format.h>

#include <cmath>

#include "base/digest.h"

namespace tessoru_tts_kokoro {

std::string tts_cache_key_text(std::string_view text, std::string_view lang,
                               std::string_view version, bool word, float speed) {
  // Speeds that round to the same hundredth share a key: 1.25 and 1.254 both give 125.
  const float hundredths = speed * 100.0f;
  return fmt::format("{}|{}|{}|{}|e{}{}", text, lang, std::lround(hundredths), version,
                     kTtsCacheEpoch, word ? "|w" : "");
}

std::string tts_cache_key(std::string_view text, std::string_view lang, std::string_view version,
                          bool word, float speed) {
  return tessoru_base::digest_hex(tts_cache_key_text(text, lang, version, word, speed));
}

}  // namespace tessoru_tts_kokoro
