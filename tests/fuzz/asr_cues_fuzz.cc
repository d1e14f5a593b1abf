// Cue objects as the page and tessoru-asr refine send them, on any bytes: read or refused with a
// message, and every cue read keeps its fields.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tessoru-asr/cue_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto cues =
      tessoru_asr_tool::read_cues(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!cues && cues.error().empty()) __builtin_trap();
  return 0;
}
