#pragma once
// Bytes of a subtitle or plain-text file as UTF-8 text: a byte-order mark decides (UTF-8, UTF-16
// little- or big-endian), otherwise valid UTF-8 is taken as it is and anything else is read as
// Shift_JIS. Never fails: damaged input shows as U+FFFD.

#include <string>
#include <string_view>

namespace tessoru::media {

std::string decode_text(std::string_view bytes);

// Shift_JIS (Windows code page 932) as the WHATWG decoder reads it; every error is U+FFFD.
std::string decode_shift_jis(std::string_view bytes);

}  // namespace tessoru::media
