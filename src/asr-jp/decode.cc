#include "asr-jp/decode.h"

#include "asr-jp/media_audio.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tessoru_asr_jp::decode {
namespace {

// The output is reserved from the container's duration, which a damaged file may overstate: at
// most as long as the file would last at 4 kbit/s, and at most this many seconds.
constexpr double kLongestReserve = 12.0 * 3600.0;
constexpr double kLeastBytesPerSecond = 500.0;

// Keeps room for `extra` more samples, growing by a quarter rather than doubling, so that a long
// track never needs much more than its own size while it grows.
void ensure_room(std::vector<float>& out, std::size_t extra) {
  const std::size_t need = out.size() + extra;
  if (need <= out.capacity()) return;
  out.reserve(std::max(need, out.capacity() + out.capacity() / 4 + kTargetRate * 10));
}

// A stretch of one input rate and the resampler that turns it into 16 kHz.
class Stretches {
 public:
  explicit Stretches(std::vector<float>& out) : out_(out) {}

  void push(std::uint32_t rate, std::span<const float> mono) {
    if (mono.empty()) return;
    if (!resampler_ || rate != rate_) {
      finish();
      resampler_.emplace(rate);
      rate_ = rate;
    }
    ensure_room(out_, mono.size() * kTargetRate / rate + 64);
    resampler_->push(mono, out_);
    samples_ += mono.size();
  }

  void finish() {
    if (!resampler_) return;
    ensure_room(out_, 4096);
    resampler_->finish(out_);
  }

  std::uint64_t samples() const noexcept { return samples_; }

 private:
  std::vector<float>& out_;
  std::optional<StreamingResampler> resampler_;
  std::uint32_t rate_ = 0;
  std::uint64_t samples_ = 0;
};

}  // namespace

std::expected<std::vector<float>, std::string> decode_to_16k_mono(
    const std::filesystem::path& path) {
  auto media = MediaAudio::open(path);
  if (!media) return std::unexpected(media.error());
  std::vector<float> out;
  const double seconds = std::min(
      {media->duration_seconds(), media->file_bytes() / kLeastBytesPerSecond, kLongestReserve});
  if (seconds > 0) out.reserve(static_cast<std::size_t>(std::ceil(seconds * 1.01 * kTargetRate)));
  Stretches stretches(out);
  auto buffers = media->decode(
      [&](std::uint32_t rate, std::span<const float> mono) { stretches.push(rate, mono); });
  if (!buffers) return std::unexpected(buffers.error());
  if (*buffers == 0) return std::unexpected(std::string("一个包都没解出来"));
  if (stretches.samples() == 0) return std::unexpected(std::string("音轨里没有样本"));
  stretches.finish();
  return out;
}

}  // namespace tessoru_asr_jp::decode
