#pragma once
// Recognised utterances in the forms they leave the recogniser in: event payload cues, cache
// cues; and the page's cues back as utterances.

#include <vector>

#include "app/router/events.h"
#include "app/router/records.h"
#include "asr-jp/redecode.h"

namespace tessoru {

std::vector<event_payload::TranscribedCue> payload_cues(const tessoru_asr_jp::Utterances& list);

// Fresh cues: with their times, none confirmed yet.
std::vector<AsrCacheCue> cache_cues(const tessoru_asr_jp::Utterances& list);

// The page's cues as the refinement reads them (`confirmed` plays no part; no times is an empty
// list).
tessoru_asr_jp::Utterances utterances_of(const std::vector<AsrCacheCue>& cues);

}  // namespace tessoru
