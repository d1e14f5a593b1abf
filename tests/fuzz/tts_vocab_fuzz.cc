// The speech model's tokenizer.json on any bytes: an accepted vocabulary is never empty.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tts-kokoro/vocab.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto vocab = tessoru_tts_kokoro::parse_vocab_str(text);
  if (vocab && vocab->empty()) __builtin_trap();
  return 0;
}
