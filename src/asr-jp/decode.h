#pragma once
// A local media file's audio as 16 kHz mono 32-bit float samples, the recogniser's input.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "asr-jp/resample.h"
#include "asr-jp/sniff.h"

namespace tessoru_asr_jp::decode {

// Decodes the first audio track, mixes each buffer down to mono (the mean of its channels) and
// resamples each stretch of one rate to 16 kHz from that rate, so that only the result is held.
// No gain, clipping or normalisation. A failure answers one sentence for the learner.
std::expected<std::vector<float>, std::string> decode_to_16k_mono(
    const std::filesystem::path& path);

}  // namespace tessoru_asr_jp::decode
