#pragma once
// Recordings on their way into the acoustic model: 16-bit samples to floats at the model's rate,
// and the per-waveform normalisation the model was trained with.

#include <cstdint>
#include <span>
#include <vector>

#include "core/recording.h"

namespace tessoru_score_jp {

// Linear interpolation from `from` Hz to `to` Hz; round(n · to / from) samples (half away from
// zero). Unchanged when there are no samples, `from` is 0 or the rates agree.
std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t from,
                                   std::uint32_t to);

// Each sample times 2^-15, resampled to `model_rate` when the recording's rate differs.
std::vector<float> prepare_recording(const tessoru_core::voice::Recording& recording,
                                     std::uint32_t model_rate);

// Zero mean and unit variance, (x − m) / sqrt(v + 1e-7), in 32-bit float.
void normalize_waveform(std::span<float> samples);

}  // namespace tessoru_score_jp
