#include "accent/accent_pattern.h"

#include "accent/accent_dict.h"
#include "accent/moras.h"
#include "core/lang.h"
#include "lang-ja/japanese_provider.h"

namespace tessoru {

void AccentMoraDto::write_json(tessoru_base::json::Writer& w) const {
  w.begin_object();
  w.field("mora", mora);
  w.field("high", high);
  w.end_object();
}

std::vector<AccentMoraDto> accent_pattern(std::string_view text,
                                          const tessoru_core::lang::LanguageProvider* analyser,
                                          const tessoru_accent_jp::AccentDict* dict) {
  namespace aj = tessoru_accent_jp;
  std::vector<AccentMoraDto> out;
  if (!analyser) return out;
  for (const auto& token : analyser->tokenize(text)) {
    if (token.reading.empty()) continue;  // punctuation, symbols, unknown words
    const std::string hira = aj::kata_to_hira(token.reading);
    std::optional<std::int64_t> kernel;
    if (dict) {
      // The lemma first, so an inflected form takes its dictionary form's kernel: by its own
      // reading, else by the dictionary form's reading (降っ ふっ is 降る ふる, not the lemma's
      // first row くだる).
      kernel = dict->accent(token.lemma, hira, aj::kata_to_hira(token.lemma_reading));
      if (!kernel) kernel = dict->accent(token.surface, hira);
    }
    auto parts = aj::moras(token.reading);
    std::vector<bool> pattern;
    if (kernel) pattern = aj::hl(parts.size(), aj::kernel_u8(*kernel));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::optional<bool> high;
      if (kernel) high = static_cast<bool>(pattern[i]);
      out.push_back({std::move(parts[i]), high});
    }
  }
  return out;
}

std::size_t mora_len(std::string_view text, const tessoru_lang_ja::JapaneseProvider* analyser) {
  if (!analyser) return tessoru_base::unicode::char_count(text);
  std::string joined;
  for (const auto& [surface, pron] : analyser->readings_katakana(text))
    joined += pron ? *pron : surface;
  if (joined.empty()) return tessoru_base::unicode::char_count(text);
  return tessoru_accent_jp::moras(joined).size();
}

}  // namespace tessoru
