#pragma once
// Recordings as the page sends them: standard Base64 of 16-bit little-endian mono samples.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessoru {

// The samples of the text; text that is not canonical padded Base64 gives none, and an odd last
// byte is ignored.
std::vector<std::int16_t> b64_to_pcm(std::string_view text);

}  // namespace tessoru
