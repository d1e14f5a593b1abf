#pragma once
// A phoneme vocabulary shaped like the speech model's: punctuation, the blank, the Latin letters
// the model knows (no "g": the model has the IPA script g) and the IPA symbols it was trained on.

#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "tts-kokoro/vocab.h"

namespace tessoru_test {

inline constexpr std::string_view kModelSymbols =
    ";:,.!?—…\"()“” ʣʥʦʨAIOQSTWYabcdefhijklmnopqrstuvwxyzɑɐɒæβɔɕçɖðʤəɚɛɜɟɡɥɨɪʝɯɰŋɳɲɴøɸθœɹɾɻʁɽʂʃʈʧ"
    "ʊʋʌɣɤχʎʒʔˈˌːʰʲ↓→↗↘ᵻ";

// Every symbol of `symbols`, numbered from 1 in order.
inline tessoru_tts_kokoro::Vocab vocab_of(std::string_view symbols = kModelSymbols) {
  tessoru_tts_kokoro::Vocab vocab;
  std::uint32_t id = 1;
  for (char32_t c : tessoru_base::unicode::code_points(symbols)) {
    vocab.emplace(tessoru_base::unicode::to_utf8(std::u32string(1, c)), id++);
  }
  return vocab;
}

}  // namespace tessoru_test
