#pragma once
// The speech engine's front door to the phoneme converter: a language code picks the voice, the
// converter's clause strings are joined and repaired into the speech model's symbol set, and only
// symbols of the model's vocabulary are kept.

#include <expected>
#include <string>
#include <string_view>

#include "tts-kokoro/vocab.h"

namespace tessoru_tts_kokoro::g2p::phonemizer {

struct PhonemizeError {
  enum class Kind {
    conversion_failed,  // the converter failed (its rules or the analyser)
    no_valid_tokens,    // nothing the model knows is left
  };
  Kind kind;
  std::string message;
};

// The voice name a language code selects: exact lower-case codes ("ja", "en-gb") and single
// letters; anything else is "en-us".
std::string_view voice_for_code(std::string_view lang);

// The converter's symbols repaired into the model's set: ʲ → j, ɝ → ɚ, g → ɡ, x → k, ɬ → l, the
// tie bar removed.
std::string post_fix(std::string_view phonemes);

// Keeps the characters whose one-character string is a key of `vocab`.
std::string filter_to_vocab(std::string_view phonemes, const Vocab& vocab);

std::expected<std::string, PhonemizeError> phonemize(std::string_view text, std::string_view lang,
                                                     const Vocab& vocab);

}  // namespace tessoru_tts_kokoro::g2p::phonemizer
