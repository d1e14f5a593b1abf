// The phonemizer on any text (the speak command's argument): the first byte picks the language,
// the rest is the text, read in kana first as the engine does for Japanese. An answer is never
// empty and holds only symbols of the vocabulary. Japanese runs through Debian's UniDic when it
// is installed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "lang-ja/shared.h"
#include "tts-kokoro/numbers_to_kana.h"
#include "tts-kokoro/phonemizer.h"
#include "tts-kokoro/test_vocab.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tessoru_tts_kokoro::Vocab vocab = [] {
    std::error_code ec;
    if (std::filesystem::exists("/var/lib/mecab/dic/unidic/sys.dic", ec)) {
      tessoru_lang_ja::init_shared("/var/lib/mecab/dic/unidic");
    }
    return tessoru_test::vocab_of();
  }();
  if (size == 0) return 0;
  static constexpr std::string_view kLangs[] = {"ja", "en", "en-gb", "b",  "de", "fr", "zh",
                                                "x",  "it", "pt",    "es", "ko", "hi"};
  const std::string_view lang = kLangs[data[0] % std::size(kLangs)];
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text =
      lang == "ja" ? tessoru_tts_kokoro::numbers_to_kana(raw) : std::string(raw);
  const auto out = tessoru_tts_kokoro::g2p::phonemizer::phonemize(text, lang, vocab);
  if (!out) return 0;
  if (out->empty()) __builtin_trap();
  for (char32_t c : tessoru_base::unicode::code_points(*out)) {
    if (!vocab.contains(tessoru_base::unicode::to_utf8(std::u32string(1, c)))) __builtin_trap();
  }
  return 0;
}
