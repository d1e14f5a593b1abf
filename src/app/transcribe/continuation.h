#pragma once
// Recognised utterances that continue one another joined into one cue: the recogniser cuts at
// pauses, which in Japanese often fall before a particle or an auxiliary.

#include "asr-jp/redecode.h"
#include "lang-ja/japanese_provider.h"

namespace tessoru {

// Joins each utterance into the one kept before it when the pause between them is at most
// 1,500 ms and it begins with a particle or an auxiliary, or continues a final noun with a case
// particle, or follows an open ending with at most 48 characters in both together.
tessoru_asr_jp::Utterances merge_continuation_cues(tessoru_asr_jp::Utterances utterances,
                                                   const tessoru_lang_ja::JapaneseProvider& ja);

}  // namespace tessoru
