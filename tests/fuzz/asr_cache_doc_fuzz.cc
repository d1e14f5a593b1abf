// Transcription cache documents as the store hands them back, on any bytes: read or refused with
// a message, and a document read is written in a form that reads back to itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/transcribe/asr_cache_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto doc =
      tessoru::read_asr_cache_doc(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) {
    if (doc.error().empty()) __builtin_trap();
    return 0;
  }
  const std::string text = tessoru::write_asr_cache_doc(*doc);
  const auto again = tessoru::read_asr_cache_doc(text);
  if (!again || tessoru::write_asr_cache_doc(*again) != text) __builtin_trap();
  return 0;
}
