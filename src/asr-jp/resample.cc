#include "asr-jp/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tessoru_asr_jp::decode {
namespace {

constexpr float kEpsilon = 1.1920929e-7f;

std::vector<float> build_bank(std::uint32_t up, std::uint32_t half, double ratio) {
  const double cutoff = 0.475 / ratio;
  const double h = 2.0 * cutoff;
  const std::uint32_t taps = 2 * half + 1;
  std::vector<float> bank(static_cast<std::size_t>(up) * taps);
  for (std::uint32_t p = 0; p < up; ++p) {
    float* row = bank.data() + static_cast<std::size_t>(p) * taps;
    const double frac = static_cast<double>(p) / up;
    float sum = 0.0f;
    for (std::uint32_t j = 0; j < taps; ++j) {
      const double x = static_cast<double>(j) - half - frac;
      const double xh = x * h;
      const double sinc =
          std::abs(xh) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * xh) / (std::numbers::pi * xh);
      const double u = x / (half + 1);
      const double w = std::abs(u) >= 1.0 ? 0.0
                                          : 0.42 + 0.5 * std::cos(std::numbers::pi * u) +
                                                0.08 * std::cos(2.0 * std::numbers::pi * u);
      row[j] = static_cast<float>(h * sinc * w);
      sum += row[j];
    }
    if (std::abs(sum) > kEpsilon)
      for (std::uint32_t j = 0; j < taps; ++j) row[j] /= sum;
  }
  return bank;
}

// Where output sample k reads: the centre input index and the phase.
struct Place {
  std::uint64_t centre;
  std::uint32_t phase;
};

Place place(const PolyphaseFilter& f, std::uint64_t k) {
  const std::uint64_t position = k * f.down();
  const std::uint64_t centre = position / f.up();
  return {centre, static_cast<std::uint32_t>(position - centre * f.up())};
}

// ceil(a / b) for b > 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
  return a / b + (a % b != 0);
}

// The first output sample whose centre lies at or after input index `index`.
std::uint64_t first_reaching(const PolyphaseFilter& f, std::uint64_t index) {
  return ceil_div(index * f.up(), f.down());
}

// Output samples [k, end) whose whole reach lies inside the samples at hand; `x` holds the input
// from index `x_from` on. Four outputs at a time, each summed in tap order as the scalar form is,
// so that the results are the same bit for bit.
void interior(const PolyphaseFilter& f, std::uint64_t k, std::uint64_t end, const float* x,
              std::uint64_t x_from, float* out) {
  const std::uint32_t taps = f.taps();
  for (; k + 4 <= end; k += 4, out += 4) {
    const float* t[4];
    const float* s[4];
    for (int m = 0; m < 4; ++m) {
      const Place at = place(f, k + m);
      t[m] = f.phase(at.phase);
      s[m] = x + (at.centre - f.half() - x_from);
    }
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    for (std::uint32_t j = 0; j < taps; ++j) {
      a0 += t[0][j] * s[0][j];
      a1 += t[1][j] * s[1][j];
      a2 += t[2][j] * s[2][j];
      a3 += t[3][j] * s[3][j];
    }
    out[0] = a0;
    out[1] = a1;
    out[2] = a2;
    out[3] = a3;
  }
  for (; k < end; ++k, ++out) {
    const Place at = place(f, k);
    const float* t = f.phase(at.phase);
    const float* s = x + (at.centre - f.half() - x_from);
    float acc = 0.0f;
    for (std::uint32_t j = 0; j < taps; ++j) acc += t[j] * s[j];
    *out = acc;
  }
}

// One output sample whose reach crosses an end of the track: indices below 0 read `first`, those
// past `last` read sample `last`; `x` holds the input from index `x_from` on.
float edge(const PolyphaseFilter& f, std::uint64_t k, const float* x, std::uint64_t x_from,
           float first, std::uint64_t last) {
  const Place at = place(f, k);
  const float* t = f.phase(at.phase);
  float acc = 0.0f;
  for (std::uint32_t j = 0; j < f.taps(); ++j) {
    const std::int64_t index = static_cast<std::int64_t>(at.centre + j) - f.half();
    const float sample =
        index < 0 ? first : x[std::min(static_cast<std::uint64_t>(index), last) - x_from];
    acc += t[j] * sample;
  }
  return acc;
}

}  // namespace

PolyphaseFilter::PolyphaseFilter(std::uint32_t rate) {
  const std::uint32_t g = std::gcd(rate, kTargetRate);
  up_ = kTargetRate / g;
  down_ = rate / g;
  const double ratio = std::max(static_cast<double>(down_) / up_, 1.0);
  half_ = static_cast<std::uint32_t>(std::ceil(16.0 * ratio));
  bank_ = build_bank(up_, half_, ratio);
}

std::uint64_t PolyphaseFilter::output_length(std::uint64_t n) const noexcept {
  return n * up_ / down_;
}

std::vector<float> resample(std::span<const float> samples, std::uint32_t rate) {
  if (rate == kTargetRate) return {samples.begin(), samples.end()};
  const PolyphaseFilter f(rate);
  const std::uint64_t n = samples.size();
  const std::uint64_t total = f.output_length(n);
  std::vector<float> out(total);
  if (total == 0) return out;
  // Outputs [lo, hi) reach neither end; those before and after are clamped.
  const std::uint64_t lo = std::min(total, first_reaching(f, f.half()));
  const std::uint64_t hi =
      n > f.half() ? std::clamp(first_reaching(f, n - f.half()), lo, total) : lo;
  for (std::uint64_t k = 0; k < lo; ++k) out[k] = edge(f, k, samples.data(), 0, samples[0], n - 1);
  interior(f, lo, hi, samples.data(), 0, out.data() + lo);
  for (std::uint64_t k = hi; k < total; ++k)
    out[k] = edge(f, k, samples.data(), 0, samples[0], n - 1);
  return out;
}

StreamingResampler::StreamingResampler(std::uint32_t rate)
    : filter_(rate), passthrough_(rate == kTargetRate) {}

void StreamingResampler::push(std::span<const float> samples, std::vector<float>& out) {
  if (samples.empty()) return;
  if (passthrough_) {
    out.insert(out.end(), samples.begin(), samples.end());
    received_ += samples.size();
    return;
  }
  if (received_ == 0) first_ = samples.front();
  held_.insert(held_.end(), samples.begin(), samples.end());
  received_ += samples.size();
  emit_ready(out);
  drop_consumed();
}

void StreamingResampler::emit_ready(std::vector<float>& out) {
  const PolyphaseFilter& f = filter_;
  // Outputs whose reach ends at or before the last sample received are final.
  const std::uint64_t ready =
      received_ > f.half()
          ? std::min(first_reaching(f, received_ - f.half()), f.output_length(received_))
          : 0;
  // Those whose reach starts before the track are clamped at its start.
  const std::uint64_t clamped_end = std::min(ready, first_reaching(f, f.half()));
  for (; next_ < clamped_end; ++next_)
    out.push_back(edge(f, next_, held_.data(), held_from_, first_, received_ - 1));
  if (next_ >= ready) return;
  const std::size_t at = out.size();
  out.resize(at + (ready - next_));
  interior(f, next_, ready, held_.data(), held_from_, out.data() + at);
  next_ = ready;
}

void StreamingResampler::drop_consumed() {
  const std::uint64_t centre = place(filter_, next_).centre;
  const std::uint64_t needed = centre > filter_.half() ? centre - filter_.half() : 0;
  const std::uint64_t spare = std::min<std::uint64_t>(needed - held_from_, held_.size());
  // Dropping in large steps keeps the copying linear in the track length.
  if (spare < 65536 || spare < held_.size() / 2) return;
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(spare));
  held_from_ += spare;
}

void StreamingResampler::finish(std::vector<float>& out) {
  if (!passthrough_ && received_ > 0) {
    const std::uint64_t total = filter_.output_length(received_);
    for (; next_ < total; ++next_)
      out.push_back(edge(filter_, next_, held_.data(), held_from_, first_, received_ - 1));
  }
  held_.clear();
  held_from_ = 0;
  received_ = 0;
  next_ = 0;
}

}  // namespace tessoru_asr_jp::decode
