#pragma once
// Japanese number reading: digit runs of a text spelled out in hiragana before the text is turned
// into phonemes, so that 2024年 is spoken as にせんにじゅうよん年.
//
// Only ASCII and full-width digits count; kanji numerals, signs and every other character pass
// through unchanged. Decimal fractions are read digit by digit after てん; whole numbers in
// four-digit groups with まん, おく, ちょう and けい. A number written with thousands separators
// (1,000 or 12,345,678) is read as one number.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessoru_tts_kokoro {

// The text with every number replaced by its hiragana reading. Never fails.
std::string numbers_to_kana(std::string_view text);

namespace jp_number_reading {

// The reading of one group of at most four digits (0 … 9999), with the sound changes of the
// hundreds and thousands; the empty string for 0.
std::string group(std::uint32_t n);

}  // namespace jp_number_reading
}  // namespace tessoru_tts_kokoro
