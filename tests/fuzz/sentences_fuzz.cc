// Sentence splitting on any text: sentences are trimmed and never empty, offsets rise strictly,
// paragraphs never fall, and each sentence stands in the text at its offset.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "core/sentence.h"

namespace u = tessoru_base::unicode;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sentences = tessoru_core::sentence::split(text);
  const std::u32string chars = u::code_points(text);
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const auto& s = sentences[i];
    check(!s.text.empty() && u::trim(s.text).size() == s.text.size());
    if (i > 0) check(s.char_start > sentences[i - 1].char_start && s.para >= sentences[i - 1].para);
    const std::u32string own = u::code_points(s.text);
    check(s.char_start + own.size() <= chars.size() &&
          chars.compare(s.char_start, own.size(), own) == 0);
  }
  return 0;
}
