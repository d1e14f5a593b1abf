#include "asr-jp/decode.h"

#include "asr-jp/media_audio.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace tessoru_asr_jp::decode {
namespace {

// Samples kept in blocks of pages of their own while a track is decoded, so that a long track
// never waits in a buffer that is copied into a larger one as it grows (which needs both at
// once); they are joined once at the end, each block given back as soon as it is copied.
class SampleBlocks {
 public:
  static constexpr std::size_t kBlockSamples = std::size_t{1} << 21;  // 8 MiB of samples

  SampleBlocks() = default;
  SampleBlocks(const SampleBlocks&) = delete;
  SampleBlocks& operator=(const SampleBlocks&) = delete;
  ~SampleBlocks() {
    for (float* block : blocks_) unmap(block);
  }

  void append(std::span<const float> samples) {
    while (!samples.empty()) {
      if (used_ == kBlockSamples || blocks_.empty()) {
        void* block = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        blocks_.push_back(static_cast<float*>(block));
        used_ = 0;
      }
      const std::size_t n = std::min(samples.size(), kBlockSamples - used_);
      std::memcpy(blocks_.back() + used_, samples.data(), n * sizeof(float));
      used_ += n;
      size_ += n;
      samples = samples.subspan(n);
    }
  }

  std::size_t size() const noexcept { return size_; }

  std::vector<float> join() {
    std::vector<float> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t n = i + 1 < blocks_.size() ? kBlockSamples : used_;
      out.insert(out.end(), blocks_[i], blocks_[i] + n);
      unmap(std::exchange(blocks_[i], nullptr));
    }
    blocks_.clear();
    size_ = used_ = 0;
    return out;
  }

 private:
  static constexpr std::size_t kBlockBytes = kBlockSamples * sizeof(float);
  static void unmap(float* block) {
    if (block) ::munmap(block, kBlockBytes);
  }

  std::vector<float*> blocks_;
  std::size_t used_ = 0;  // samples in the last block
  std::size_t size_ = 0;
};

// A stretch of one input rate and the resampler that turns it into 16 kHz.
class Stretches {
 public:
  explicit Stretches(SampleBlocks& out) : out_(out) {}

  void push(std::uint32_t rate, std::span<const float> mono) {
    if (mono.empty()) return;
    if (!resampler_ || rate != rate_) {
      finish();
      resampler_.emplace(rate);
      rate_ = rate;
    }
    resampler_->push(mono, staging_);
    flush();
    samples_ += mono.size();
  }

  void finish() {
    if (!resampler_) return;
    resampler_->finish(staging_);
    flush();
  }

  std::uint64_t samples() const noexcept { return samples_; }

 private:
  void flush() {
    out_.append(staging_);
    staging_.clear();
  }

  SampleBlocks& out_;
  std::vector<float> staging_;  // what one buffer resamples to
  std::optional<StreamingResampler> resampler_;
  std::uint32_t rate_ = 0;
  std::uint64_t samples_ = 0;
};

}  // namespace

std::expected<std::vector<float>, std::string> decode_to_16k_mono(
    const std::filesystem::path& path) {
  auto media = MediaAudio::open(path);
  if (!media) return std::unexpected(media.error());
  SampleBlocks out;
  Stretches stretches(out);
  auto buffers = media->decode(
      [&](std::uint32_t rate, std::span<const float> mono) { stretches.push(rate, mono); });
  if (!buffers) return std::unexpected(buffers.error());
  if (*buffers == 0) return std::unexpected(std::string("一个包都没解出来"));
  if (stretches.samples() == 0) return std::unexpected(std::string("音轨里没有样本"));
  stretches.finish();
  return out.join();
}

}  // namespace tessoru_asr_jp::decode
