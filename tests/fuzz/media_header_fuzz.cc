// The container diagnosis on any header bytes: it always answers one sentence, and a sentence
// that is valid UTF-8 whatever the bytes were.

#include <cstddef>
#include <cstdint>
#include <span>

#include "asr-jp/sniff.h"
#include "assets/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message = tessoru_asr_jp::decode::diagnose(
      std::span(data, size), ".mp4 · 0.0 MB", "Invalid data found when processing input");
  if (message.empty() || !tessoru_assets::valid_utf8(message)) __builtin_trap();
  return 0;
}
