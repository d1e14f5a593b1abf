/*
 * Turns text into a string the speech model can read, in a fixed sequence: choose the voice,
 * convert the clauses, join them, repair symbols, then filter. The repair has to come before the
 * filter, which would otherwise drop a symbol that has a usable replacement. Failure to convert
 * and an empty final result are reported as different kinds of error.
 */
#include "tts-kokoro/phonemizer.h"

#include <fmt/format.h>

#include <utility>

#include "base/unicode.h"
#include "tts-kokoro/text_to_phonemes.h"

namespace tessoru_tts_kokoro::g2p::phonemizer {
namespace {

// Builds the result in one pass from left to right and does not search inserted text again. `from`
// must not be empty, since an empty match would never move `at` forward.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  std::size_t at = 0;
  for (std::size_t hit = s.find(from); hit != std::string::npos; hit = s.find(from, at)) {
    out.append(s, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(s, at);
  s = std::move(out);
}

}  // namespace

// No replacement produces a symbol that another step looks for, so the steps do not depend on
// their order. Searching by bytes works because a UTF-8 character never occurs inside another one.
std::string post_fix(std::string_view phonemes) {
  std::string s(phonemes);
  replace_all(s, "ʲ", "j");
  replace_all(s, "ɝ", "ɚ");
  replace_all(s, "g", "ɡ");
  replace_all(s, "x", "k");
  replace_all(s, "ɬ", "l");
  replace_all(s, "\u0361", "");
  return s;
}

// The result views string literals, so it outlives `lang`.
std::string_view voice_for_code(std::string_view lang) {
  // Length is tested first because a single letter has its own meaning: "e" is Spanish, while "en"
  // is English.
  if (lang.size() == 1) {
    switch (lang[0]) {
      case 'b':
        return "en-gb";
      case 'd':
        return "de";
      case 'e':
        return "es";
      case 'f':
        return "fr";
      case 'h':
        return "hi";
      case 'i':
        return "it";
      case 'j':
        return "ja";
      case 'k':
        return "ko";
      case 'p':
        return "pt";
      case 'z':
        return "cmn";
      default:
        return "en-us";
    }
  }
  if (lang.size() == 2) {
    static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
        {"en", "en-us"}, {"ja", "ja"}, {"zh", "cmn"}, {"ko", "ko"}, {"fr", "fr"},
        {"de", "de"},    {"it", "it"}, {"pt", "pt"},  {"es", "es"}, {"hi", "hi"}};
    for (const auto& [code, voice] : kCodes) {
      if (code == lang) return voice;
    }
    return "en-us";
  }
  if (lang == "en-gb") return "en-gb";
  return "en-us";
}

std::string filter_to_vocab(std::string_view phonemes, const Vocab& vocab) {
  std::string out;
  out.reserve(phonemes.size());
  std::size_t at = 0;
  while (at < phonemes.size()) {
    const std::size_t start = at;
    tessoru_base::unicode::next_code_point(phonemes, at);
    const std::string_view symbol = phonemes.substr(start, at - start);
    if (vocab.contains(symbol)) out += symbol;
  }
  return out;
}

std::expected<std::string, PhonemizeError> phonemize(std::string_view text, std::string_view lang,
                                                     const Vocab& vocab) {
  const std::string_view voice = voice_for_code(lang);
  auto clauses = g2p::espeak_compat::text_to_phonemes(text, voice, /*remove_markers=*/true);
  if (!clauses) {
    return std::unexpected(PhonemizeError{PhonemizeError::Kind::conversion_failed,
                                          fmt::format("conversion failed (lang: {}, voice: {}): {}",
                                                      lang, voice, clauses.error().display())});
  }
  std::string joined;
  // No blank is added between clauses; each one already ends in its terminator, as in "a.b!".
  for (const std::string& clause : *clauses) joined += clause;
  std::string kept = filter_to_vocab(post_fix(joined), vocab);
  // Text that holds no clause, such as an empty string, also ends here.
  if (kept.empty()) {
    return std::unexpected(PhonemizeError{
        PhonemizeError::Kind::no_valid_tokens,
        fmt::format("Phonemization produced no valid tokens for text: \"{}\" (lang: {})", text,
                    lang)});
  }
  return kept;
}

}  // namespace tessoru_tts_kokoro::g2p::phonemizer
