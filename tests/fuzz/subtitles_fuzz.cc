// The subtitle parser on any text, then the bilingual split and the alignment over what it read:
// every cue keeps the parser's promises (a letter or digit, end after start, sorted, one line
// unless lines are kept) and the alignment answers one entry per cue.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "core/subtitle.h"
#include "core/subtitle_bilingual.h"
#include "media/cues.h"

namespace sub = tessoru_core::subtitle;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_cues(const std::vector<sub::Cue>& cues, bool one_line) {
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const sub::Cue& c = cues[i];
    check(c.end_ms > c.start_ms && !c.text.empty());
    check(tessoru_base::unicode::trim(c.text).size() == c.text.size());
    check(!one_line || c.text.find('\n') == std::string::npos);
    if (i > 0) {
      const sub::Cue& p = cues[i - 1];
      check(p.start_ms < c.start_ms || (p.start_ms == c.start_ms && p.end_ms <= c.end_ms));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto cues = sub::parse(text);
  check_cues(cues, true);
  const auto lines = sub::parse_keeping_lines(text);
  check_cues(lines, false);
  if (const auto split = sub::split_bilingual(lines)) {
    check(!split->japanese.empty() && !split->translation.empty());
  }
  check(sub::align(cues, lines).size() == cues.size());
  // The first half as the subtitle, the second as its translation.
  const auto both = tessoru::media::cues_for(text.substr(0, size / 2), text.substr(size / 2));
  for (const auto& c : both) check(c.cue.end_ms > c.cue.start_ms);
  return 0;
}
