#pragma once
// The rules of the voices the application does not speak itself (French, Italian, Portuguese,
// Spanish, German, Mandarin, Korean, Hindi), reached only through the voice dispatch. Each is the
// one entry point of its language and never fails: a character its rules do not know is written
// as it stands (the vocabulary filter drops what the speech model lacks).

#include <string>
#include <string_view>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// A whole French clause (French converts words with their neighbours, for liaison).
std::string phonemize_french(std::string_view clause);

// One run of the voice.
std::string phonemize_italian_run(std::string_view run);
std::string phonemize_portuguese_run(std::string_view run);
std::string phonemize_spanish_run(std::string_view run);
std::string phonemize_german_word(std::string_view run);
std::string phonemize_chinese_run(std::string_view run);
std::string phonemize_korean_run(std::string_view run);
std::string phonemize_hindi_run(std::string_view run);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
