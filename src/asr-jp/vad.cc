/*
 * Measures each frame's loudness against the loudest frame of the same audio and turns such levels
 * into a speech mask.
 */
#include "asr-jp/vad.h"

#include "asr-jp/fbank.h"

#include <algorithm>
#include <cmath>

namespace tessoru_asr_jp::vad {

std::vector<float> frame_db(std::span<const float> samples) {
  const std::size_t frames = fbank::frame_count(samples.size());
  std::vector<float> levels(frames);
  // The tiny starting peak avoids dividing by zero: digital silence comes out as −120 dB
  // throughout.
  float peak = 1e-10f;
  for (std::size_t t = 0; t < frames; ++t) {
    const float* x = samples.data() + t * fbank::kFrameShift;
    float sum = 0.0f;
    for (std::size_t i = 0; i < fbank::kFrameLength; ++i) sum += x[i] * x[i];
    levels[t] = std::sqrt(sum / static_cast<float>(fbank::kFrameLength));
    peak = std::max(peak, levels[t]);
  }
  // Needs a second pass, as the peak is known only after the last frame. Half the peak gives about
  // −6 dB.
  for (float& level : levels) level = 20.0f * std::log10(std::max(level / peak, 1e-6f));
  return levels;
}

std::vector<bool> speech_mask(std::span<const float> levels, std::size_t min_run,
                              float threshold_db) {
  std::vector<bool> mask(levels.size());
  for (std::size_t t = 0; t < levels.size(); ++t) mask[t] = levels[t] > threshold_db;
  for (std::size_t t = 0; t < mask.size();) {
    if (!mask[t]) {
      ++t;
      continue;
    }
    std::size_t end = t;
    while (end < mask.size() && mask[end]) ++end;
    // With `min_run` 3, the mask 110111 becomes 000111.
    if (end - t < min_run) std::fill(mask.begin() + t, mask.begin() + end, false);
    t = end;
  }
  return mask;
}

}  // namespace tessoru_asr_jp::vad
