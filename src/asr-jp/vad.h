#pragma once
// Frame loudness relative to the loudest frame, and a speech mask from it. Frames are those of
// the features: 400 samples every 160 (frame t stands for 10·t ms).

#include <cstddef>
#include <span>
#include <vector>

namespace tessoru_asr_jp::vad {

// One level per frame in dB, 20·log10(rms / loudest rms), between −120 and 0.
std::vector<float> frame_db(std::span<const float> samples);

// Frames louder than `threshold_db` (strictly), without runs shorter than `min_run` frames.
std::vector<bool> speech_mask(std::span<const float> levels, std::size_t min_run,
                              float threshold_db);

}  // namespace tessoru_asr_jp::vad
