#pragma once
// One clause to phonemes for one voice: English and French convert the clause whole; every other
// voice cuts it into runs (stretches of run characters, "3,5" and "3.14" staying whole), converts
// each run and writes the blanks and punctuation between them.

#include <expected>
#include <string>
#include <string_view>

#include "tts-kokoro/compat_voice.h"
#include "tts-kokoro/espeak_error.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// Fails only when a run function fails (the Japanese one, while the analyser is unavailable).
std::expected<std::string, ESpeakError> phonemize_body(std::string_view clause, CompatVoice voice);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
