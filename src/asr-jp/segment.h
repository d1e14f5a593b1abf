#pragma once
// Cutting 16 kHz audio into speech regions the recogniser can take, and turning its tokens back
// into utterances with times. Times are milliseconds from the start of the media; a subtraction
// of times never goes below 0.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace tessoru_asr_jp::segment {

// One recognised utterance.
struct Utterance {
  std::string text;                    // the token texts as they are, concatenated
  std::vector<std::uint32_t> char_ms;  // per character: the time of its token
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;

  void write_json(tessoru_base::json::Writer& w) const;
  bool operator==(const Utterance&) const = default;
};

// One speech region.
struct Chunk {
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  bool operator==(const Chunk&) const = default;
};

struct SplitParams {
  std::uint32_t max_ms = 12000;      // longest region before it is cut
  std::uint32_t merge_gap_ms = 350;  // speech runs closer than this merge
  std::uint32_t min_ms = 400;        // shorter merged runs are dropped
  std::uint32_t pad_ms = 200;        // added on both sides of each region
  float quiet_db = -48.0f;           // above this a frame sounds, for edge extension
  std::uint32_t extend_ms = 2000;    // how far an edge may grow over sounding frames
};

struct JoinParams {
  std::uint64_t max_tokens = 34;
  std::uint32_t gap_ms = 700;
  std::uint32_t tail_ms = 300;
};

// Speech regions of at most `max_ms` plus padding, in time order.
std::vector<Chunk> split(std::span<const float> samples, const SplitParams& params = {});

// Groups the decoded tokens of the audio [seg_start_ms, seg_end_ms) into utterances by pauses and
// length. `times` are per token, in ms from seg_start_ms.
std::vector<Utterance> join(std::span<const std::string> tokens,
                            std::span<const std::uint32_t> times, std::uint32_t seg_start_ms,
                            std::uint32_t seg_end_ms, const JoinParams& params = {});

// True for a non-empty text made only of the caption marks [ ] ≪ ≫ ♪ 《 》 「 」 『 』 【 】.
bool is_caption_markup(std::string_view text);

// True when the text starts with a small kana or ー, which cannot begin a word.
bool starts_with_continuation(std::string_view text);

}  // namespace tessoru_asr_jp::segment
