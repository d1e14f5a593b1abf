#pragma once
// The last tidying of a list of utterances: time order, no overlaps, no empty spans, and short
// fragments merged into the utterance before them.

#include "asr-jp/redecode.h"

namespace tessoru_asr_jp {

Utterances finalize(Utterances utterances);

}  // namespace tessoru_asr_jp
