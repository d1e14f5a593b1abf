#pragma once
// Loading the pronunciation scorer and the speech engine from the data root.
//
// Each loader looks for its model asset and answers its "not found" text when it is absent. The
// pronunciation scorer and the speech engine each load from their model directory or, opened in
// memory, from their enciphered archive.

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

namespace tessoru_assets::crypto {
class Key;
}

namespace tessoru {

std::expected<std::shared_ptr<tessoru_score_jp::JpVoiceScorer>, std::string> load_voice_scorer(
    const std::filesystem::path& data_root);
// The speech engine of the data root's "kokoro" asset; an archive opens with the build's key, or
// with `key` when one is given (tests).
std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_kokoro_tts(
    const std::filesystem::path& data_root);
std::expected<std::shared_ptr<tessoru_tts_kokoro::KokoroTts>, std::string> load_kokoro_tts(
    const std::filesystem::path& data_root, const tessoru_assets::crypto::Key& key);

}  // namespace tessoru
