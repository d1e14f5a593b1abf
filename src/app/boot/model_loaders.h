#pragma once
// Loading the pronunciation scorer and the speech engine from the data root.
//
// Each loader looks for its model asset and answers its "not found" text when it is absent. The
// pronunciation scorer loads from its model directory or, opened in memory, from its enciphered
// archive. The speech engine is not part of this build yet: its loader answers a plain "not
// available" text, so its slot stays empty and the features that need it fall back.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tessoru_score_jp {
class JpVoiceScorer;
}
namespace tessoru_tts_kokoro {
class KokoroTts;
}

namespace tessoru {

std::expected<std::shared_ptr<tessoru_score_jp::JpVoiceScorer>, std::string> load_voice_scorer(
    const std::filesystem::path& data_root);
std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_kokoro_tts(
    const std::filesystem::path& data_root);

}  // namespace tessoru
