#pragma once
// What one decode of a stretch of audio yields, and the recogniser as the transcription
// strategies see it: a stretch of 16 kHz mono samples in, tokens with times out.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tessoru_asr_jp::rnnt {

struct Decoded {
  std::string text;               // the emitted token texts, concatenated
  std::vector<float> timestamps;  // per token, seconds from the start of the stretch
  std::vector<std::string> tokens;
  std::size_t frames = 0;  // encoder frames

  void write_json(tessoru_base::json::Writer& w) const;
};

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  // One stretch, typically one speech region of at most about 12 s.
  virtual std::expected<Decoded, std::string> decode(std::span<const float> samples) = 0;
};

}  // namespace tessoru_asr_jp::rnnt
