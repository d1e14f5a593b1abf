#pragma once
// The converter's eleven voices and the names that select them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

enum class CompatVoice : std::uint8_t {
  en_us = 0,
  en_gb = 1,
  ja = 2,
  cmn = 3,
  ko = 4,
  fr = 5,
  de = 6,
  it = 7,
  pt = 8,
  es = 9,
  hi = 10,
};

// The name a voice carries in messages: "en-us", "en-gb", "ja", "cmn", ...
std::string_view voice_name(CompatVoice voice);

// The voice a converter voice name selects (ASCII case ignored): codes such as "ja" or "en-gb",
// single letters, and a few language names ("japanese", "british"). Nothing for any other name.
std::optional<CompatVoice> voice_from_name(std::string_view name);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
