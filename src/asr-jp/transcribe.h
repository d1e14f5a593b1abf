#pragma once
// Transcription strategies: the whole audio track of a video (16 kHz mono) to time-ordered
// utterances, and later the gaps of such a list filled in.
//
// - `transcribe_denoised`, the normal mode: denoise the track, find and decode the speech regions
//   on the clean track, listen to the gaps again (clean and raw), and decode every utterance's
//   onset once more on the raw track.
// - `transcribe_quick`, for long videos: regions of the raw track only, each region's utterances
//   handed out as soon as they exist.
// - `refine_gaps`: the gaps of an existing list, nearest to the playhead first.
//
// Everything runs on the calling thread; callbacks are called on it, in order, and may be empty.
// Failed decodes are skipped (a region's failure is reported on standard error), so every entry
// point answers a list.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "asr-jp/denoise.h"
#include "asr-jp/gap_tiles.h"
#include "asr-jp/recogniser.h"
#include "asr-jp/redecode.h"
#include "asr-jp/segment.h"

namespace tessoru_asr_jp {

// (label, done, total); the labels are "听写", "复查补漏", "核对句首" and "快速听写".
using ProgressFn =
    std::function<void(std::string_view label, std::uint64_t done, std::uint64_t total)>;
// The utterances of one region (quick mode) or one tile (refinement).
using UtterancesFn = std::function<void(const Utterances& utterances)>;
// (done, total) of the refinement's tiles.
using CountFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

Utterances transcribe_denoised(rnnt::Recogniser& recogniser, denoise::Enhancer* denoiser,
                               std::span<const float> samples, const ProgressFn& progress);

Utterances transcribe_quick(rnnt::Recogniser& recogniser, std::span<const float> samples,
                            const ProgressFn& progress, const UtterancesFn& partial);

// Only the new utterances, in time order; merging them into the cues is the caller's business.
Utterances refine_gaps(rnnt::Recogniser& recogniser, denoise::Enhancer* denoiser,
                       std::span<const float> samples, const Utterances& cues,
                       std::uint32_t playhead_ms, const CountFn& progress,
                       const UtterancesFn& tile_result);

// The regions decoded on `primary`, then the gaps rescued (`secondary`, of the same length, is
// the other reading of the same audio).
Utterances transcribe_core(rnnt::Recogniser& recogniser, std::span<const float> primary,
                           std::optional<std::span<const float>> secondary,
                           std::span<const segment::Chunk> regions, const ProgressFn& progress);

// The gaps of the list listened to again: every tile of a gap of 3 s or more, and the tiles of
// shorter gaps (from 800 ms) that hold sound.
Utterances rescue_gaps(rnnt::Recogniser& recogniser, Utterances list,
                       std::span<const float> primary,
                       std::optional<std::span<const float>> secondary, const ProgressFn& progress);

}  // namespace tessoru_asr_jp
