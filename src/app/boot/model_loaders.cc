#include "app/boot/model_loaders.h"

#include "assets/file_map.h"
#include "assets/paths.h"
#include "score-jp/jp_voice_scorer.h"

namespace tessoru {

std::expected<std::shared_ptr<tessoru_score_jp::JpVoiceScorer>, std::string> load_voice_scorer(
    const std::filesystem::path& data_root) {
  using tessoru_score_jp::JpVoiceScorer;
  const auto source = tessoru_assets::model_source("jp-speech", data_root);
  if (!source) return std::unexpected(std::string("未找到语音模型资产"));
  auto scorer = [&]() -> std::expected<JpVoiceScorer, std::string> {
    if (source->is_dir()) return JpVoiceScorer::load(source->path());
    // The archive's files live in memory only until the session is built from their bytes.
    const auto files = tessoru_assets::decrypt_model(source->path());
    if (!files) return std::unexpected(files.error());
    return JpVoiceScorer::load_from_files(*files);
  }();
  if (!scorer) return std::unexpected(scorer.error());
  return std::make_shared<JpVoiceScorer>(std::move(*scorer));
}

std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_kokoro_tts(
    const std::filesystem::path& data_root) {
  if (!tessoru_assets::model_source("kokoro", data_root)) {
    return std::unexpected(std::string("未找到 TTS 资产"));
  }
  return std::unexpected(std::string("TTS 引擎不在此版本中"));
}

}  // namespace tessoru
