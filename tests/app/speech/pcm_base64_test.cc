// Recordings from the page: Base64 of 16-bit little-endian samples.

#include "app/speech/pcm_base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(B64ToPcm, LittleEndianPairsAndTheOddByteAndBadTextDropped) {
  struct Case {
    std::string text;
    std::vector<std::int16_t> samples;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"AQD/fw==", {1, 32767}},      // 01 00 | ff 7f
      {"AIAA/w==", {-32768, -256}},  // 00 80 | 00 ff
      {"AQD/", {1}},                 // 01 00 | ff: the odd byte is ignored
      {"AQD/fw", {}},                // padding missing
      {"AQD/fw=\n=", {}},            // a line break
      {"AQD_fw==", {}},              // the URL-safe alphabet
  };
  for (const auto& c : cases) EXPECT_EQ(tessoru::b64_to_pcm(c.text), c.samples) << c.text;
}

}  // namespace
