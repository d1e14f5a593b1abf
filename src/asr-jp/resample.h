#pragma once
// Polyphase windowed-sinc resampling of mono audio to 16 kHz.
//
// One filter per phase (Blackman-windowed sinc, unit gain at 0 Hz), output sample k taken at input
// position k·M/L with the samples beyond either end repeating the edge sample. `resample` works on
// a whole track; `StreamingResampler` gives the same samples, bit for bit, from a track fed in
// pieces, holding only the filter's reach of history.

#include <cstdint>
#include <span>
#include <vector>

namespace tessoru_asr_jp::decode {

inline constexpr std::uint32_t kTargetRate = 16000;

// The filter bank for one input rate.
class PolyphaseFilter {
 public:
  explicit PolyphaseFilter(std::uint32_t rate);

  std::uint32_t up() const noexcept { return up_; }      // L: number of phases
  std::uint32_t down() const noexcept { return down_; }  // M
  std::uint32_t half() const noexcept { return half_; }  // K: taps reach K samples either side
  std::uint32_t taps() const noexcept { return 2 * half_ + 1; }
  const float* phase(std::uint32_t p) const noexcept { return bank_.data() + p * taps(); }

  // floor(n × L / M): the output length for n input samples.
  std::uint64_t output_length(std::uint64_t n) const noexcept;

 private:
  std::uint32_t up_;
  std::uint32_t down_;
  std::uint32_t half_;
  std::vector<float> bank_;  // L rows of 2K + 1 taps
};

// The whole track at `rate` resampled to 16 kHz (a copy when `rate` is already 16 kHz).
std::vector<float> resample(std::span<const float> samples, std::uint32_t rate);

// Resamples a track that arrives in pieces; the output equals `resample` of the whole track.
class StreamingResampler {
 public:
  explicit StreamingResampler(std::uint32_t rate);

  // Appends to `out` every output sample that the samples so far fully determine.
  void push(std::span<const float> samples, std::vector<float>& out);
  // Ends the track: appends the remaining output samples (their reach past the end repeats the
  // last sample) and resets for a new track at the same rate.
  void finish(std::vector<float>& out);

  std::uint64_t received() const noexcept { return received_; }

 private:
  void emit_ready(std::vector<float>& out);
  void drop_consumed();

  PolyphaseFilter filter_;
  bool passthrough_;
  std::vector<float> held_;  // input samples from index `held_from_` on
  std::uint64_t held_from_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t next_ = 0;  // index of the next output sample
  float first_ = 0.0f;      // the track's first sample, repeated before its start
};

}  // namespace tessoru_asr_jp::decode
