#pragma once
// The transcription cache document: the cues of one finished transcription of a media file, kept
// in the store under the file's media key, with whether they came from the quick mode and whether
// their gaps were refined.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/records.h"

namespace tessoru {

struct AsrCacheDoc {
  std::vector<AsrCacheCue> cues{};
  bool quick = false;
  bool refined = false;
  void write_json(Writer& w) const;
};

// Compact JSON, every key written ({"cues":[…],"quick":…,"refined":…}).
std::string write_asr_cache_doc(const AsrCacheDoc& doc);

// Unknown keys are ignored; `quick` and `refined` may be left out. A missing required key, a key
// given twice or a value of the wrong type makes the whole document unreadable.
std::expected<AsrCacheDoc, std::string> read_asr_cache_doc(std::string_view text);

}  // namespace tessoru
