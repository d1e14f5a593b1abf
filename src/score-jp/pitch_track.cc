/*
 * Estimates pitch by comparing each window with itself shifted by every lag up to the longest
 * period. The summed squared differences are normalised by their running mean, a dip is chosen
 * among the allowed lags and refined between samples, and the rate divided by that period is the
 * pitch. Frames without a clear enough dip give 0.
 */
#include "score-jp/pitch_track.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessoru_score_jp {
namespace {

constexpr float kDipThreshold = 0.15f;
constexpr float kMaxMinimum = 0.3f;
constexpr float kMinCurvature = 1e-9f;
constexpr std::size_t kLanes = 8;

// Σ (x[j] − x[j+τ])² over j = 0 … 1023 − τ, in independent lanes so that the loop vectorises.
float difference(const float* x, std::size_t tau) {
  const std::size_t n = kPitchWindow - tau;
  std::array<float, kLanes> acc{};
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const float d = x[j + k] - x[j + k + tau];
      acc[k] += d * d;
    }
  }
  float sum = 0.0f;
  for (float a : acc) sum += a;
  for (; j < n; ++j) {
    const float d = x[j] - x[j + tau];
    sum += d * d;
  }
  return sum;
}

// The period refined by a parabola through τ − 1, τ, τ + 1, inside the open search range only.
float refine(const std::vector<float>& cmnd, std::size_t tau, std::size_t tau_min,
             std::size_t tau_max) {
  const auto t = static_cast<float>(tau);
  // The ends of the range lack a neighbour inside it, and at tau_max reading tau + 1 would run
  // past the array.
  if (tau <= tau_min || tau >= tau_max) return t;
  const float a = 2.0f * cmnd[tau] - cmnd[tau + 1] - cmnd[tau - 1];
  if (std::abs(2.0f * a) <= kMinCurvature) return t;
  // Moves towards the lower neighbour: values 0.3, 0.1, 0.2 around lag 100 give a = −0.3 and a
  // period of about 100.17.
  return t + (cmnd[tau + 1] - cmnd[tau - 1]) / (2.0f * a);
}

}  // namespace

float frame_pitch(std::span<const float> window, std::size_t tau_min, std::size_t tau_max,
                  std::uint32_t rate) {
  // Cumulative mean normalised difference d′(τ), τ = 0 … τmax.
  std::vector<float> cmnd(tau_max + 1, 1.0f);
  float running = 0.0f;
  for (std::size_t tau = 1; tau <= tau_max; ++tau) {
    const float d = difference(window.data(), tau);
    running += d;
    // Silence leaves the running sum at 0. The value 1 then avoids dividing by zero and makes the
    // frame unvoiced.
    cmnd[tau] = running > 0.0f ? d * static_cast<float>(tau) / running : 1.0f;
  }

  float period = 0.0f;
  // Takes the first dip under the threshold, not the deepest, because multiples of the true period
  // dip as well and would give too low a pitch.
  std::size_t tau = tau_min;
  while (tau <= tau_max && !(cmnd[tau] < kDipThreshold)) ++tau;
  if (tau <= tau_max) {
    while (tau < tau_max && cmnd[tau + 1] < cmnd[tau]) ++tau;
    period = tau == tau_max ? static_cast<float>(tau) : refine(cmnd, tau, tau_min, tau_max);
  } else {
    // With no dip under 0.15, the lowest value still counts if it is at most 0.3; ties keep the
    // shorter lag.
    std::size_t best = tau_min;
    for (std::size_t k = tau_min + 1; k <= tau_max; ++k) {
      if (cmnd[k] < cmnd[best]) best = k;
    }
    if (cmnd[best] > kMaxMinimum) return 0.0f;
    period = refine(cmnd, best, tau_min, tau_max);
  }
  return period > 0.0f ? static_cast<float>(rate) / period : 0.0f;
}

std::vector<float> pitch_frames(std::span<const float> samples, std::uint32_t rate) {
  // At 16000 Hz the lags run from 40 to 229. The upper bound is rounded up and capped at 1023, so
  // at least one pair of samples is compared.
  const std::size_t tau_min = rate / 400;
  const std::size_t tau_max =
      std::min<std::size_t>((static_cast<std::size_t>(rate) + 69) / 70, kPitchWindow - 1);
  if (samples.size() < kPitchWindow || tau_min == 0 || tau_min > tau_max) return {};
  // Counts full windows only: 16000 samples give 14976 / 320 + 1 = 47 frames.
  const std::size_t count = (samples.size() - kPitchWindow) / kPitchHop + 1;
  std::vector<float> pitches(count);
  for (std::size_t f = 0; f < count; ++f) {
    pitches[f] = frame_pitch(samples.subspan(f * kPitchHop, kPitchWindow), tau_min, tau_max, rate);
  }
  return pitches;
}

}  // namespace tessoru_score_jp
