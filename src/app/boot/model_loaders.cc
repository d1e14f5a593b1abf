/*
 * Builds the two speech models from assets under the data root and hands each back as a shared
 * pointer or an error text. Both look up a model source first, then load from its directory or
 * from an archive decrypted in memory. The two `load_kokoro_tts` overloads meet in `load_engine`,
 * which finds the source and leaves the choice of form to `open_engine`.
 */
#include "app/boot/model_loaders.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "app/state/log.h"
#include "assets/file_map.h"
#include "assets/paths.h"
#include "score-jp/jp_voice_scorer.h"
#include "tts-kokoro/kokoro_tts.h"

namespace tessoru {
namespace {

// Typed like the result of `file_size`, so sizes are compared and divided without conversion.
constexpr std::uintmax_t kMiB = 1024 * 1024;
// The current fp32 weights are about 326 MB; anything under 250 MiB is an older or reduced model.
constexpr std::uintmax_t kFp32Floor = 250 * kMiB;

// Only reports: `open_engine` goes on to load the model whatever is found here, and an unreadable
// size is passed over silently.
void note_weights(const std::filesystem::path& model) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(model, ec);
  if (ec) return;
  // The floor is 262,144,000 bytes. A file of 90,000,000 bytes falls below it and is reported as
  // 85MB, as the division drops the fraction.
  if (size < kFp32Floor) {
    std::fprintf(stderr, "[tessoru] TTS 权重 %s 只有 %juMB,不像当前的 fp32 权重(约 326MB)\n",
                 model.string().c_str(), size / kMiB);
    return;
  }
  log_line("[tessoru] TTS 权重:dev 目录 {}MB(fp32)", size / kMiB);
}

// A null `key` selects the one-argument `decrypt_model`. For a plain directory the key isn't used
// at all.
std::expected<tessoru_tts_kokoro::KokoroTts, std::string> open_engine(
    const tessoru_assets::ModelSource& source, const tessoru_assets::crypto::Key* key) {
  using tessoru_tts_kokoro::KokoroTts;
  if (source.is_enc()) {
    // The map lives only until the session is built from its bytes.
    const auto files = key ? tessoru_assets::decrypt_model(source.path(), *key)
                           : tessoru_assets::decrypt_model(source.path());
    if (!files) return std::unexpected(files.error());
    return KokoroTts::load_from_files(*files);
  }
  note_weights(source.path() / "model.onnx");
  return KokoroTts::load(source.path());
}

// The key is a pointer so that both public overloads can share this function; it's needed only
// during the call.
std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_engine(
    const std::filesystem::path& data_root, const tessoru_assets::crypto::Key* key) {
  const auto source = tessoru_assets::model_source("kokoro", data_root);
  if (!source) return std::unexpected(std::string("未找到 TTS 资产"));
  auto engine = open_engine(*source, key);
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<tessoru_tts_kokoro::KokoroTts>(std::move(*engine));
}

}  // namespace

std::expected<std::shared_ptr<tessoru_score_jp::JpVoiceScorer>, std::string> load_voice_scorer(
    const std::filesystem::path& data_root) {
  using tessoru_score_jp::JpVoiceScorer;
  const auto source = tessoru_assets::model_source("jp-speech", data_root);
  if (!source) return std::unexpected(std::string("未找到语音模型资产"));
  // The lambda gives both forms one result type, so the error check and the move into a shared
  // pointer are written once. Anything that isn't a directory is treated as an archive.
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
  return load_engine(data_root, nullptr);
}

std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_kokoro_tts(
    const std::filesystem::path& data_root, const tessoru_assets::crypto::Key& key) {
  return load_engine(data_root, &key);
}

}  // namespace tessoru
