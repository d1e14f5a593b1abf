#include "asr-jp/transcribe.h"

#include "asr-jp/finalize.h"
#include "asr-jp/time_math.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessoru_asr_jp {
namespace {

constexpr std::uint32_t kWideGap = 3000;
constexpr std::uint32_t kNarrowGap = 800;
constexpr std::uint32_t kOnsetBefore = 400;
constexpr std::uint32_t kOnsetAfter = 100;
constexpr std::size_t kPreRoll = 8'000;  // samples the denoiser hears before a tile

using Stretch = std::optional<std::span<const float>>;

// Callbacks may be left empty.
void report(const ProgressFn& progress, std::string_view label, std::size_t done,
            std::size_t total) {
  if (progress) progress(label, done, total);
}

void append(Utterances& to, Utterances from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

float peak_of(std::span<const float> samples) {
  float peak = 0.0f;
  for (float x : samples) peak = std::max(peak, std::abs(x));
  return peak;
}

std::span<const float> stretch(std::span<const float> samples, std::size_t from, std::size_t to) {
  return samples.subspan(from, to - from);
}

Stretch stretch(Stretch samples, std::size_t from, std::size_t to) {
  if (!samples) return std::nullopt;
  return stretch(*samples, from, to);
}

// The tiles worth listening to: every tile of a wide gap, those of narrow gaps that sound.
std::vector<GapTile> kept_tiles(const Utterances& list, std::span<const float> samples) {
  const float peak = peak_of(samples);
  const std::uint32_t total_ms = clamp_ms(samples.size() / 16);
  const auto wide = gap_tiles(list, total_ms, samples.size(), kWideGap);
  auto tiles = gap_tiles(list, total_ms, samples.size(), kNarrowGap);
  std::erase_if(tiles, [&](const GapTile& t) {
    const bool in_wide = std::any_of(wide.begin(), wide.end(), [&](const GapTile& w) {
      return w.from == t.from && w.to == t.to;
    });
    return !in_wide && !sounded(stretch(samples, t.from, t.to), peak);
  });
  return tiles;
}

// One region of the loop: its utterances, or nothing when it was skipped.
std::optional<Utterances> decode_region(rnnt::Recogniser& recogniser,
                                        std::span<const float> samples,
                                        const segment::Chunk& region) {
  const std::size_t from = 16 * static_cast<std::size_t>(region.start_ms);
  const std::size_t to = std::min(samples.size(), 16 * static_cast<std::size_t>(region.end_ms));
  if (from >= to) return std::nullopt;
  auto decoded =
      decode_stretch(recogniser, stretch(samples, from, to), region.start_ms, region.end_ms);
  if (decoded) return std::move(*decoded);
  std::fprintf(stderr, "%s\n",
               fmt::format("[asr] 片段 {}–{}ms 识别失败,跳过:{}", region.start_ms, region.end_ms,
                           decoded.error())
                   .c_str());
  return Utterances{};
}

std::string joined(const Utterances& list) {
  std::string text;
  for (const auto& u : list) text += u.text;
  return text;
}

// Every utterance's beginning decoded once more on the raw track, from 400 ms before it (not
// before the previous one's end) to 100 ms after it (not past the next one's start).
Utterances recheck_onsets(rnnt::Recogniser& recogniser, const Utterances& list,
                          std::span<const float> raw, const ProgressFn& progress) {
  const bool debug = std::getenv("ASR_DEBUG_ONSET") != nullptr;
  const std::size_t n = raw.size();
  Utterances out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& u = list[i];
    const std::uint32_t lo =
        std::max(i == 0 ? 0u : list[i - 1].end_ms, sub_ms(u.start_ms, kOnsetBefore));
    const std::uint32_t hi =
        std::min(i + 1 == list.size() ? clamp_ms(n / 16) : list[i + 1].start_ms,
                 add_ms(u.end_ms, kOnsetAfter));
    const std::size_t from = 16 * static_cast<std::size_t>(lo);
    const std::size_t to = std::min(n, 16 * static_cast<std::size_t>(hi));
    Utterances fresh =
        from < to ? best_effort(recogniser, stretch(raw, from, to), lo, 1) : Utterances{};
    const bool take = prefer_redecode(u.text, fresh);
    if (debug) {
      const std::string text = joined(fresh);
      if (!text.empty() && text != u.text)
        std::fprintf(stderr, "%s\n",
                     fmt::format("[onset] {:>7.2f}s 原文={} | 重解={} | 采纳={}",
                                 static_cast<float>(u.start_ms) / 1000.0f, u.text, text, take)
                         .c_str());
    }
    if (take)
      append(out, std::move(fresh));
    else
      out.push_back(u);
    report(progress, "核对句首", i + 1, list.size());
  }
  return out;
}

}  // namespace

Utterances transcribe_core(rnnt::Recogniser& recogniser, std::span<const float> primary,
                           Stretch secondary, std::span<const segment::Chunk> regions,
                           const ProgressFn& progress) {
  Utterances list;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    auto found = decode_region(recogniser, primary, regions[i]);
    if (!found) continue;
    append(list, std::move(*found));
    report(progress, "听写", i + 1, regions.size());
  }
  return rescue_gaps(recogniser, finalize(std::move(list)), primary, secondary, progress);
}

Utterances rescue_gaps(rnnt::Recogniser& recogniser, Utterances list,
                       std::span<const float> primary, Stretch secondary,
                       const ProgressFn& progress) {
  const auto tiles = kept_tiles(list, primary);
  Utterances rescued;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const GapTile& t = tiles[i];
    append(rescued, best_of(recogniser, stretch(primary, t.from, t.to),
                            stretch(secondary, t.from, t.to), t.start_ms));
    report(progress, "复查补漏", i + 1, tiles.size());
  }
  if (rescued.empty()) return list;
  append(list, std::move(rescued));
  return finalize(std::move(list));
}

Utterances transcribe_denoised(rnnt::Recogniser& recogniser, denoise::Enhancer* denoiser,
                               std::span<const float> samples, const ProgressFn& progress) {
  if (!denoiser) {
    const auto regions = segment::split(samples);
    report(progress, "听写", 0, regions.size());
    if (regions.empty()) return {};
    return transcribe_core(recogniser, samples, std::nullopt, regions, progress);
  }
  // Speech is found and decoded on the clean track; the rescue compares clean and raw.
  const std::vector<float> clean = denoiser->enhance(samples);
  const auto regions = segment::split(clean);
  report(progress, "听写", 0, regions.size());
  if (regions.empty()) return {};
  const Utterances list = transcribe_core(recogniser, clean, samples, regions, progress);
  return finalize(recheck_onsets(recogniser, list, samples, progress));
}

Utterances transcribe_quick(rnnt::Recogniser& recogniser, std::span<const float> samples,
                            const ProgressFn& progress, const UtterancesFn& partial) {
  const auto regions = segment::split(samples);
  report(progress, "快速听写", 0, regions.size());
  if (regions.empty()) return {};
  Utterances list;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    auto found = decode_region(recogniser, samples, regions[i]);
    if (!found) continue;
    if (!found->empty() && partial) partial(*found);
    append(list, std::move(*found));
    report(progress, "快速听写", i + 1, regions.size());
  }
  return finalize(std::move(list));
}

Utterances refine_gaps(rnnt::Recogniser& recogniser, denoise::Enhancer* denoiser,
                       std::span<const float> samples, const Utterances& cues,
                       std::uint32_t playhead_ms, const CountFn& progress,
                       const UtterancesFn& tile_result) {
  auto tiles = kept_tiles(cues, samples);
  order_by_playhead(tiles, playhead_ms);
  if (tiles.empty()) return {};
  if (progress) progress(0, tiles.size());
  Utterances found;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const GapTile& t = tiles[i];
    // The denoiser hears half a second before the tile to settle; that pre-roll is dropped.
    std::vector<float> clean;
    Stretch secondary;
    if (denoiser) {
      const std::size_t pre = t.from > kPreRoll ? t.from - kPreRoll : 0;
      clean = denoiser->enhance(stretch(samples, pre, t.to));
      secondary = std::span<const float>(clean).subspan(t.from - pre);
    }
    Utterances results = best_of(recogniser, stretch(samples, t.from, t.to), secondary, t.start_ms);
    if (!results.empty()) {
      if (tile_result) tile_result(results);
      append(found, std::move(results));
    }
    if (progress) progress(i + 1, tiles.size());
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::pair(a.start_ms, a.end_ms) < std::pair(b.start_ms, b.end_ms);
  });
  return found;
}

}  // namespace tessoru_asr_jp
