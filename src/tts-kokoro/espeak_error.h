#pragma once
// The phoneme converter's one error: a message, shown behind a fixed prefix naming the converter.

#include <string>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

struct ESpeakError {
  std::string message;

  // "phoneme converter: {message}"
  std::string display() const { return "phoneme converter: " + message; }
};

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
