/*
 * Opens the recogniser and its denoiser either from a folder or from an archive decrypted in
 * memory. Both ways follow one rule: the transducer has to load, and only then is the denoiser
 * tried, whose failure is tolerated. The lookup by data root comes first and ends with an error
 * when the asset is absent.
 */
#include "app/transcribe/asr_models.h"

#include <utility>

#include "assets/file_map.h"

namespace tessoru {
namespace {

using tessoru_asr_jp::denoise::Gtcrn;
using tessoru_asr_jp::rnnt::Transducer;

// Drops the denoiser's error text, so callers can see that it is missing but not why.
std::optional<Gtcrn> usable(std::expected<Gtcrn, std::string> denoiser) {
  if (!denoiser) return std::nullopt;
  return std::move(*denoiser);
}

}  // namespace

std::expected<AsrModels, std::string> open_models(const tessoru_assets::ModelSource& source) {
  if (source.is_dir()) {
    auto transducer = Transducer::load(source.path(), /*quantised=*/true);
    if (!transducer) return std::unexpected(std::move(transducer.error()));
    return AsrModels{std::move(*transducer), usable(Gtcrn::load(source.path()))};
  }
  // The decrypted map lives only until both models hold their sessions.
  auto files = tessoru_assets::decrypt_model(source.path());
  if (!files) return std::unexpected(std::move(files.error()));
  auto transducer = Transducer::load_from_files(*files);
  if (!transducer) return std::unexpected(std::move(transducer.error()));
  return AsrModels{std::move(*transducer), usable(Gtcrn::load_from_files(*files))};
}

std::expected<AsrModels, std::string> open_asr_models(const std::filesystem::path& data_root) {
  const auto source = tessoru_assets::model_source("asr-jp", data_root);
  if (!source) return std::unexpected(std::string("听写模型不在本机"));
  return open_models(*source);
}

}  // namespace tessoru
