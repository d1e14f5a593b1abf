#pragma once
// Decoding stretches into utterances, and deciding between two readings of the same audio.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asr-jp/recogniser.h"
#include "asr-jp/segment.h"

namespace tessoru_asr_jp {

using Utterances = std::vector<segment::Utterance>;

// Decodes the stretch and groups its tokens into utterances between the absolute bounds.
std::expected<Utterances, std::string> decode_stretch(rnnt::Recogniser& recogniser,
                                                      std::span<const float> samples,
                                                      std::uint32_t start_ms, std::uint32_t end_ms);

// The stretch decoded whole and, from 5 s on and while `depth` allows, in halves; the halves win
// only when they hold more characters. A failed decode gives no utterances.
Utterances best_effort(rnnt::Recogniser& recogniser, std::span<const float> samples,
                       std::uint32_t offset_ms, unsigned depth);

// The better of the primary and, when given, the secondary reading (more characters; ties keep
// the primary).
Utterances best_of(rnnt::Recogniser& recogniser, std::span<const float> primary,
                   std::optional<std::span<const float>> secondary, std::uint32_t offset_ms);

// Whether a new reading should replace the old text: more characters, and no fewer kanji.
bool prefer_redecode(std::string_view old_text, std::span<const segment::Utterance> fresh);

// Characters (Unicode scalar values) of the utterances' texts.
std::size_t char_count(std::span<const segment::Utterance> utterances);

}  // namespace tessoru_asr_jp
