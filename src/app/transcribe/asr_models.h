#pragma once
// The recogniser and its optional denoiser, opened from where the asset lives: a folder, or an
// enciphered archive opened in memory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "asr-jp/denoise.h"
#include "asr-jp/transducer.h"
#include "assets/paths.h"

namespace tessoru {

struct AsrModels {
  tessoru_asr_jp::rnnt::Transducer transducer;
  // None when the asset has no usable denoiser: the run then goes on without denoising.
  std::optional<tessoru_asr_jp::denoise::Gtcrn> denoiser;

  tessoru_asr_jp::denoise::Enhancer* enhancer() { return denoiser ? &*denoiser : nullptr; }
};

// The transducer's failure is the error; the denoiser's only leaves it out.
std::expected<AsrModels, std::string> open_models(const tessoru_assets::ModelSource& source);

// The models where they already are on disk, never downloading; "听写模型不在本机" when absent.
std::expected<AsrModels, std::string> open_asr_models(const std::filesystem::path& data_root);

// The standard-error line of a run that goes on without denoising.
inline constexpr std::string_view kNoDenoiserLine =
    "[asr] 没有 gtcrn_simple.onnx,本次听写不降噪(重下听写模型可获得)";

}  // namespace tessoru
