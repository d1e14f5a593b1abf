#pragma once
// A recogniser that hears scripted words, and a denoiser that copies, for the strategy tests.
//
// Each word is a text at an absolute time on the raw track, the clean one or both. A stretch
// handed to `decode` is placed by where its samples lie: in the raw track, or in a copy the
// denoiser made (registered with the offset of the samples it was given).

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "asr-jp/denoise.h"
#include "asr-jp/recogniser.h"

#include <gtest/gtest.h>

namespace tessoru_asr_test {

enum class Track { raw, clean, both };

struct Word {
  std::uint32_t ms;
  std::string text;
  Track track = Track::both;
};

struct Call {
  Track track;
  std::size_t from, to;  // absolute samples
  bool operator==(const Call&) const = default;
};

class ScriptedRecogniser : public tessoru_asr_jp::rnnt::Recogniser {
 public:
  explicit ScriptedRecogniser(std::span<const float> raw) {
    known_.push_back({raw, 0, Track::raw});
  }

  std::vector<Word> words;
  std::vector<Call> calls;
  std::function<bool(const Call&)> fails = [](const Call&) { return false; };

  void add_clean(std::span<const float> copy, std::size_t offset) {
    known_.push_back({copy, offset, Track::clean});
  }

  std::expected<tessoru_asr_jp::rnnt::Decoded, std::string> decode(
      std::span<const float> samples) override {
    const Call call = place(samples);
    calls.push_back(call);
    if (fails(call)) return std::unexpected(std::string("scripted failure"));
    if (samples.size() < 400) return std::unexpected(std::string("音频太短,凑不出一帧"));
    tessoru_asr_jp::rnnt::Decoded d;
    for (const Word& w : words) {
      const std::size_t at = 16 * static_cast<std::size_t>(w.ms);
      if (at < call.from || at >= call.to) continue;
      if (w.track != Track::both && w.track != call.track) continue;
      d.tokens.push_back(w.text);
      d.text += w.text;
      // A quarter of a millisecond more, so that truncation to ms gives the word's own time.
      d.timestamps.push_back((static_cast<float>(at - call.from) / 16.0f + 0.25f) / 1000.0f);
    }
    d.frames = samples.size() / 640;
    return d;
  }

 private:
  struct Known {
    std::span<const float> buffer;
    std::size_t offset;
    Track track;
  };
  Call place(std::span<const float> s) const {
    for (auto k = known_.rbegin(); k != known_.rend(); ++k) {
      const float* begin = k->buffer.data();
      if (s.data() >= begin && s.data() + s.size() <= begin + k->buffer.size()) {
        const auto from = k->offset + static_cast<std::size_t>(s.data() - begin);
        return {k->track, from, from + s.size()};
      }
    }
    ADD_FAILURE() << "a stretch from an unknown buffer";
    return {Track::both, 0, 0};
  }
  std::vector<Known> known_;
};

// Copies what it is given and tells the recogniser where the copy stands.
class CopyingDenoiser : public tessoru_asr_jp::denoise::Enhancer {
 public:
  CopyingDenoiser(ScriptedRecogniser& recogniser, std::span<const float> raw)
      : recogniser_(recogniser), raw_(raw) {}

  std::vector<std::span<const float>> inputs;

  std::vector<float> enhance(std::span<const float> samples) override {
    inputs.push_back(samples);
    std::vector<float> copy(samples.begin(), samples.end());
    recogniser_.add_clean(copy, static_cast<std::size_t>(samples.data() - raw_.data()));
    return copy;  // moved out: the buffer stays where it was registered
  }

 private:
  ScriptedRecogniser& recogniser_;
  std::span<const float> raw_;
};

struct Report {
  std::string label;
  std::uint64_t done, total;
  bool operator==(const Report&) const = default;
};

inline void PrintTo(const Report& r, std::ostream* os) {
  *os << r.label << " " << r.done << "/" << r.total;
}
inline void PrintTo(const Call& c, std::ostream* os) {
  *os << static_cast<int>(c.track) << " [" << c.from << ", " << c.to << ")";
}

}  // namespace tessoru_asr_test
