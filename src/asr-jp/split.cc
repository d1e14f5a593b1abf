#include "asr-jp/segment.h"

#include "asr-jp/time_math.h"
#include "asr-jp/vad.h"

#include <algorithm>

namespace tessoru_asr_jp::segment {
namespace {

constexpr float kSpeechDb = -38.0f;
constexpr std::size_t kShortestSpeech = 3;  // frames
constexpr std::size_t kPauseFrames = 14;    // bridged in the sounding mask; a cut needs more

// Each maximal run of speech frames a … b − 1 as the interval (10a, 10b) ms.
std::vector<Chunk> speech_runs(const std::vector<bool>& speech) {
  std::vector<Chunk> runs;
  for (std::size_t t = 0; t < speech.size();) {
    if (!speech[t]) {
      ++t;
      continue;
    }
    std::size_t end = t;
    while (end < speech.size() && speech[end]) ++end;
    runs.push_back({clamp_ms(10 * t), clamp_ms(10 * end)});
    t = end;
  }
  return runs;
}

std::vector<Chunk> merge_and_filter(const std::vector<Chunk>& runs, const SplitParams& p) {
  std::vector<Chunk> merged;
  for (const Chunk& run : runs) {
    if (!merged.empty() && sub_ms(run.start_ms, merged.back().end_ms) < p.merge_gap_ms)
      merged.back().end_ms = run.end_ms;
    else
      merged.push_back(run);
  }
  std::erase_if(merged, [&](const Chunk& c) { return sub_ms(c.end_ms, c.start_ms) < p.min_ms; });
  return merged;
}

// Frames above `quiet_db`, with short dips inside sound bridged.
std::vector<bool> sounding(std::span<const float> levels, float quiet_db) {
  std::vector<bool> sound(levels.size());
  for (std::size_t t = 0; t < levels.size(); ++t) sound[t] = levels[t] > quiet_db;
  for (std::size_t t = 0; t < sound.size();) {
    if (sound[t]) {
      ++t;
      continue;
    }
    std::size_t end = t;
    while (end < sound.size() && !sound[end]) ++end;
    if (t > 0 && end < sound.size() && end - t <= kPauseFrames)
      std::fill(sound.begin() + t, sound.begin() + end, true);
    t = end;
  }
  return sound;
}

// Grows each interval over sounding frames: starts backwards, then ends forwards, never past the
// neighbours nor further than `extend_ms`.
std::vector<Chunk> extend(const std::vector<Chunk>& intervals, const std::vector<bool>& sound,
                          std::uint32_t extend_ms) {
  const std::size_t frames = sound.size();
  std::vector<Chunk> out = intervals;
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::uint32_t floor = sub_ms(out[k].start_ms, extend_ms);
    if (k > 0) floor = std::max(floor, intervals[k - 1].end_ms);
    std::uint32_t& start = out[k].start_ms;
    while (start > floor && start >= 10 && start / 10 - 1 < frames && sound[start / 10 - 1])
      start -= 10;
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::uint32_t limit = k + 1 < out.size() ? out[k + 1].start_ms : clamp_ms(frames * 10);
    limit = std::min(limit, add_ms(out[k].end_ms, extend_ms));
    std::uint32_t& end = out[k].end_ms;
    while (end < limit && end / 10 < frames && sound[end / 10]) end += 10;
  }
  return out;
}

// Where to cut a long interval from `cur`: the middle of the longest pause in the second half of
// the next `max_ms`, or the hard limit.
std::uint32_t cut_point(std::uint32_t cur, const std::vector<bool>& speech, std::uint32_t max_ms) {
  const std::size_t from = (static_cast<std::uint64_t>(cur) + max_ms / 2) / 10;
  const std::size_t to =
      std::min<std::uint64_t>(speech.size(), (static_cast<std::uint64_t>(cur) + max_ms) / 10);
  std::uint32_t cut = add_ms(cur, max_ms);
  std::size_t longest = 0;
  for (std::size_t t = from; t < to;) {
    if (speech[t]) {
      ++t;
      continue;
    }
    std::size_t q = t;
    while (q < to && !speech[q]) ++q;
    if (q - t > kPauseFrames && q - t > longest) {
      longest = q - t;
      cut = clamp_ms((t + q) / 2 * 10);
    }
    t = q;
  }
  return cut;
}

}  // namespace

std::vector<Chunk> split(std::span<const float> samples, const SplitParams& params) {
  const std::vector<float> levels = vad::frame_db(samples);
  if (levels.empty()) return {};
  const std::vector<bool> speech = vad::speech_mask(levels, kShortestSpeech, kSpeechDb);
  const std::uint32_t total = clamp_ms(samples.size() / 16);
  const auto intervals = extend(merge_and_filter(speech_runs(speech), params),
                                sounding(levels, params.quiet_db), params.extend_ms);
  std::vector<Chunk> out;
  for (const Chunk& interval : intervals) {
    std::uint32_t cur = interval.start_ms;
    while (sub_ms(interval.end_ms, cur) > params.max_ms) {
      const std::uint32_t cut = cut_point(cur, speech, params.max_ms);
      out.push_back({sub_ms(cur, params.pad_ms), std::min(total, add_ms(cut, params.pad_ms))});
      cur = cut;
    }
    out.push_back(
        {sub_ms(cur, params.pad_ms), std::min(total, add_ms(interval.end_ms, params.pad_ms))});
  }
  return out;
}

}  // namespace tessoru_asr_jp::segment
