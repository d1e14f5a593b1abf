#pragma once
// The neural speech engine: Japanese or English text to 16-bit speech at 24 kHz with the Kokoro
// model on ONNX Runtime. Text becomes IPA phonemes (Japanese numbers read in kana first), the
// phonemes token ids, one row of the voice's style matrix is picked by the sequence length, and
// the model's waveform is checked and converted. "jf_alpha" speaks Japanese, "af_heart" English.
//
// One engine is loaded per run and shared read-only; the model session has its own lock, held
// only for the run and the copy of its output, so phonemizing and trimming of other requests
// overlap and one inference runs at a time.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/file_map.h"
#include "base/ort.h"
#include "tts-kokoro/vocab.h"
#include "tts-kokoro/waveform.h"

namespace tessoru_tts_kokoro {

inline constexpr std::string_view kJapaneseVoice = "jf_alpha";
inline constexpr std::string_view kEnglishVoice = "af_heart";

class KokoroTts {
 public:
  // From a model directory: tokenizer.json, voices/{jf_alpha,af_heart}.bin and model.onnx.
  static std::expected<KokoroTts, std::string> load(const std::filesystem::path& dir);
  // From the in-memory file map of an enciphered archive (only read; the session is built from
  // the bytes in memory).
  static std::expected<KokoroTts, std::string> load_from_files(
      const tessoru_assets::FileMap& files);

  // A sentence or any text; the speed is clamped to 0.5 … 2.0.
  std::expected<Speech, std::string> try_synth_speed(std::string_view text, bool english,
                                                     float speed) const;
  // A single word: pause punctuation dropped, silence at both ends trimmed with short fades.
  std::expected<Speech, std::string> try_synth_word(std::string_view text, bool english,
                                                    float speed) const;
  // The model step: phoneme characters to token ids, style row by length, inference, checks.
  std::expected<Speech, std::string> render(std::string_view phonemes, std::string_view voice,
                                            float speed) const;

  const Vocab& vocab() const { return vocab_; }

 private:
  struct Model {
    explicit Model(tessoru_base::ort::Session s) : session(std::move(s)) {}
    std::mutex lock;
    tessoru_base::ort::Session session;
  };

  KokoroTts(Vocab vocab, std::unordered_map<std::string, std::vector<float>> voices,
            tessoru_base::ort::Session session);
  std::expected<std::string, std::string> phonemes(std::string_view text, bool english) const;

  Vocab vocab_;
  std::unordered_map<std::string, std::vector<float>> voices_;
  std::unique_ptr<Model> model_;
};

// The intra-op thread count the engine's session is made with: the CPUs this thread may run on, at
// most 4, and 4 when the system does not say.
int intra_op_threads();

// The memory-pattern optimisation for the value of TESSORU_TTS_MEM_PATTERN (null when unset): off
// exactly when the value is "0".
bool mem_pattern(const char* value);

// The phonemes without blanks and pause punctuation (! , . : ; ? …), for single words.
std::string word_phonemes(std::string_view phonemes);

}  // namespace tessoru_tts_kokoro
