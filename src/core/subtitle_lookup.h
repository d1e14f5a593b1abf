#pragma once
// Look-ups in a sorted cue list at a playback time, as the player pane makes them: the cue holding
// the time (its start inside, its end not), the previous and the next cue. The page runs the same
// rules; both are tested on one table of cases.

#include <cstdint>
#include <optional>
#include <span>

#include "core/subtitle.h"

namespace tessoru_core::subtitle {

// The cue holding `ms`; none between cues.
std::optional<std::size_t> cue_at(std::span<const Cue> cues, std::uint32_t ms);

// Inside a cue, the one before it; between cues, the one just passed.
std::optional<std::size_t> prev_cue(std::span<const Cue> cues, std::uint32_t ms);

// The first cue starting after `ms`.
std::optional<std::size_t> next_cue(std::span<const Cue> cues, std::uint32_t ms);

}  // namespace tessoru_core::subtitle
