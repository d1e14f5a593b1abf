#pragma once
// Cue objects read from JSON, as the page sends them: an array of
// {"start_ms", "end_ms", "text", "char_ms" (array or null, optional), "confirmed" (optional)}.

#include <expected>
#include <string>
#include <string_view>

#include "asr-jp/redecode.h"

namespace tessoru_asr_tool {

// The cues as utterances (no times when `char_ms` is absent or null); an error names the fault
// and its position.
std::expected<tessoru_asr_jp::Utterances, std::string> read_cues(std::string_view json);

}  // namespace tessoru_asr_tool
