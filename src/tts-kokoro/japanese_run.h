#pragma once
// Japanese runs to IPA: the shared analyser segments and reads the run; digits, symbols and Latin
// words get readings of their own; katakana goes through the kana-to-phone converter and each
// phone token is mapped to the speech model's symbols.

#include <expected>
#include <string>
#include <string_view>

#include "tts-kokoro/espeak_error.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// One run (no white space or clause punctuation) to its phonemes, each word followed by one
// blank. Fails only while the shared analyser is not available.
std::expected<std::string, ESpeakError> phonemize_japanese_run(std::string_view run);

// One phone token of the kana converter to IPA ("sh" → "ʃ", "a:" → "aː"); tokens without an
// entry are answered unchanged.
std::string map_japanese_phone(std::string_view token);

// Hiragana (U+3041 … U+3096) shifted to katakana; everything else unchanged.
std::string to_katakana(std::string_view text);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
