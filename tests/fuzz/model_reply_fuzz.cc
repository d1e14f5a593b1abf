// The language model's answers on any bytes: the chat-completions body, and its content read as
// word-sentence pairs and as a dialogue reply.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "core/dialogue.h"
#include "core/model.h"
#include "model-deepseek/deepseek_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto reply = tessoru_model_deepseek::read_reply(text)) {
    // A reply is never blank and never keeps surrounding white space.
    if (reply->empty() || tessoru_base::unicode::trim(*reply) != *reply) __builtin_trap();
  }
  for (const auto& pair : tessoru_core::model::parse_pairs(text)) {
    if (tessoru_base::unicode::trim(pair.sentence).empty()) __builtin_trap();
  }
  (void)tessoru_core::dialogue::parse_dialogue(text);
  return 0;
}
