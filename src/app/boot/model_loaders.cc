#include "app/boot/model_loaders.h"

#include "assets/paths.h"

namespace tessoru {

std::expected<std::shared_ptr<tessoru_score_jp::JpVoiceScorer>, std::string> load_voice_scorer(
    const std::filesystem::path& data_root) {
  if (!tessoru_assets::model_source("jp-speech", data_root)) {
    return std::unexpected(std::string("未找到语音模型资产"));
  }
  return std::unexpected(std::string("语音评分引擎不在此版本中"));
}

std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_kokoro_tts(
    const std::filesystem::path& data_root) {
  if (!tessoru_assets::model_source("kokoro", data_root)) {
    return std::unexpected(std::string("未找到 TTS 资产"));
  }
  return std::unexpected(std::string("TTS 引擎不在此版本中"));
}

}  // namespace tessoru
