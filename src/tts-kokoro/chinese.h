#pragma once
// Mandarin: the units a run is read as, the tone digit of a pinyin syllable, and the pinyin
// source for single characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// A syllable (toneless pinyin and its tone: 1 to 4, 5 for the neutral tone and for syllables
// without a digit) or a stretch of Latin letters and digits read by the English rules.
struct ChineseUnit {
  enum class Kind { syllable, latin } kind = Kind::syllable;
  std::string text;
  std::uint8_t tone = 5;

  bool operator==(const ChineseUnit&) const = default;
};

// The syllable without a final ASCII digit and that digit as the tone (else the whole syllable
// and tone 5), ASCII letters lower-cased.
std::pair<std::string, std::uint8_t> split_tone_number(std::string_view syllable);

// The default Hanyu Pinyin reading of one Han character, tone number last ("zhong1", "le",
// "nü3"); none for any other character. Safe to call from several threads.
std::optional<std::string> pinyin_of(char32_t c);

// A run's units (the phrase readings, the characters' readings, the Latin stretches), before
// tone sandhi.
std::vector<ChineseUnit> chinese_units(std::string_view run);

// Tone sandhi over each sequence of consecutive syllables: 一 and 不 change tone before the next
// syllable, and every third tone but the last of a run of them becomes a second tone.
void apply_tone_sandhi(std::vector<ChineseUnit>& units);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
