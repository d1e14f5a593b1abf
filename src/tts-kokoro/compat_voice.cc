/*
 * Two constant tables link the voice enum with text, one for each direction. Voice to name is an
 * array index by enum value, while name to voice is a linear search after ASCII lower-casing. Both
 * answers rest on static data, so the functions share no mutable state.
 */
#include "tts-kokoro/compat_voice.h"

#include <array>
#include <string>
#include <utility>

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

using V = CompatVoice;

// Entries stand in the order of the enum's values, since voice_name uses the value as the index.
constexpr std::array<std::string_view, 11> kNames = {"en-us", "en-gb", "ja", "cmn", "ko", "fr",
                                                     "de",    "it",    "pt", "es",  "hi"};

// Several names may select one voice, but keys must be lower-case because only the caller's name
// is folded.
constexpr std::pair<std::string_view, V> kByName[] = {
    {"a", V::en_us},
    {"b", V::en_gb},
    {"d", V::de},
    {"e", V::es},
    {"f", V::fr},
    {"h", V::hi},
    {"i", V::it},
    {"j", V::ja},
    {"k", V::ko},
    {"p", V::pt},
    {"z", V::cmn},
    {"en", V::en_us},
    {"ja", V::ja},
    {"jp", V::ja},
    {"zh", V::cmn},
    {"ko", V::ko},
    {"fr", V::fr},
    {"de", V::de},
    {"it", V::it},
    {"pt", V::pt},
    {"es", V::es},
    {"hi", V::hi},
    {"cmn", V::cmn},
    {"en-us", V::en_us},
    {"en_us", V::en_us},
    {"en-gb", V::en_gb},
    {"en_uk", V::en_gb},
    {"zh-cn", V::cmn},
    {"pt-br", V::pt},
    {"pt-pt", V::pt},
    {"hindi", V::hi},
    {"korean", V::ko},
    {"french", V::fr},
    {"german", V::de},
    {"english", V::en_us},
    {"british", V::en_gb},
    {"italian", V::it},
    {"spanish", V::es},
    {"japanese", V::ja},
    {"mandarin", V::cmn},
    {"en-gb-x-rp", V::en_gb},
    {"portuguese", V::pt},
};

}  // namespace

std::string_view voice_name(CompatVoice voice) {
  return kNames[static_cast<std::size_t>(voice)];
}

std::optional<CompatVoice> voice_from_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The whole name has to match: "JA" becomes "ja" and is found, "ja " is not.
  for (const auto& [known, voice] : kByName) {
    if (known == lower) return voice;
  }
  return std::nullopt;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
