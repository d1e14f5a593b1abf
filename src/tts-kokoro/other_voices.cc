/*
 * Gives each run or clause back as a new string with the same bytes, whatever the language. The
 * functions share no state, call no other code here and report no errors; empty input gives an
 * empty string.
 */
#include "tts-kokoro/other_voices.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {

std::string phonemize_french(std::string_view clause) {
  return std::string(clause);
}
std::string phonemize_italian_run(std::string_view run) {
  return std::string(run);
}
std::string phonemize_portuguese_run(std::string_view run) {
  return std::string(run);
}
std::string phonemize_spanish_run(std::string_view run) {
  return std::string(run);
}
std::string phonemize_german_word(std::string_view run) {
  return std::string(run);
}
std::string phonemize_chinese_run(std::string_view run) {
  return std::string(run);
}
std::string phonemize_korean_run(std::string_view run) {
  return std::string(run);
}
std::string phonemize_hindi_run(std::string_view run) {
  return std::string(run);
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
