#pragma once
// The streaming denoiser (GTCRN) over a 512-point short-time Fourier transform with a hop of 256:
// each spectrum frame goes through the model with three recurrent caches, the enhanced frame
// replaces it, and the signal is rebuilt by inverse transform and overlap-add.
//
// The model file is "gtcrn_simple.onnx" in the recogniser's asset, as a file or in the file map
// of an enciphered archive. Its metadata must name it (model_type gtcrn, 16 kHz, n_fft 512, hop
// 256, square-root Hann window).

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "assets/file_map.h"
#include "base/ort.h"

namespace tessoru_asr_jp::denoise {

inline constexpr std::string_view kModelFile = "gtcrn_simple.onnx";

// What the transcription strategies need of a denoiser: cleaner samples of the same length.
class Enhancer {
 public:
  virtual ~Enhancer() = default;
  virtual std::vector<float> enhance(std::span<const float> samples) = 0;
};

// Checks the model's metadata in order; the first mismatch fails with
// "gtcrn 元数据 {key}={found},期望 {wanted}" (a missing key reads as empty).
std::expected<void, std::string> check_meta(const tessoru_base::ort::Session& session);

class Gtcrn final : public Enhancer {
 public:
  static std::expected<Gtcrn, std::string> load(const std::filesystem::path& dir);
  static std::expected<Gtcrn, std::string> load_from_files(const tessoru_assets::FileMap& files);

  // Enhanced samples, or the first error; fewer than 512 samples come back as they are.
  std::expected<std::vector<float>, std::string> try_enhance(std::span<const float> samples);
  // Never fails: on an error it writes "[asr] 降噪失败,退回原始音频:{}" to standard error and
  // answers the samples it was given.
  std::vector<float> enhance(std::span<const float> samples) override;

 private:
  explicit Gtcrn(tessoru_base::ort::Session session);
  static std::expected<Gtcrn, std::string> finish(
      std::expected<tessoru_base::ort::Session, std::string> session, std::string_view what);

  tessoru_base::ort::Session session_;
  std::vector<float> window_;
};

}  // namespace tessoru_asr_jp::denoise
