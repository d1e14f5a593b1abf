#pragma once
// The Japanese speech recogniser: a neural transducer (encoder, prediction network, joiner) on
// ONNX Runtime, decoded greedily with at most one symbol per encoder frame.
//
// The asset holds "encoder-epoch-99-avg-1.int8.onnx", "decoder-…" and "joiner-…" with
// "tokens.txt", as a folder or as the file map of an enciphered archive. Sessions use the
// runtime's default options.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "asr-jp/recogniser.h"
#include "asr-jp/tokens.h"
#include "assets/file_map.h"
#include "base/ort.h"

namespace tessoru_asr_jp::rnnt {

class Transducer final : public Recogniser {
 public:
  // From a folder; `quantised` picks the ".int8.onnx" files over the ".onnx" ones.
  static std::expected<Transducer, std::string> load(const std::filesystem::path& dir,
                                                     bool quantised);
  static std::expected<Transducer, std::string> load_from_files(
      const tessoru_assets::FileMap& files);

  // Fails with "音频太短,凑不出一帧" below 400 samples, or with the step that failed.
  std::expected<Decoded, std::string> decode(std::span<const float> samples) override;

 private:
  Transducer(tessoru_base::ort::Session encoder, tessoru_base::ort::Session decoder,
             tessoru_base::ort::Session joiner, TokenTable tokens);

  struct Frames;
  std::expected<Frames, std::string> encode(std::span<const float> samples);
  std::expected<std::vector<float>, std::string> predict(std::int64_t before, std::int64_t last);
  std::expected<std::size_t, std::string> join(std::span<const float> frame,
                                               std::span<const float> prediction);

  tessoru_base::ort::Session encoder_;
  tessoru_base::ort::Session decoder_;
  tessoru_base::ort::Session joiner_;
  TokenTable tokens_;
};

}  // namespace tessoru_asr_jp::rnnt
