// The phonemizer without the Japanese analyser: this executable never loads one.
#include "tts-kokoro/phonemizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tts-kokoro/compat_voice.h"
#include "tts-kokoro/japanese_run.h"
#include "tts-kokoro/test_vocab.h"
#include "tts-kokoro/text_to_phonemes.h"

namespace {

namespace ec = tessoru_tts_kokoro::g2p::espeak_compat;
namespace ph = tessoru_tts_kokoro::g2p::phonemizer;
using ec::Clause;
using ec::CompatVoice;

// Codes that match nothing fall back to American English without an error. Matching is exact: "b"
// is British but "B" falls back, and so does "en-GB". "jp" isn't a code here either, although the
// name lookup tested next accepts it.
TEST(Phonemizer, LanguageCodesPickVoicesExactly) {
  const std::pair<std::string, std::string> cases[] = {
      {"en", "en-us"},    {"EN", "en-us"},    {"english", "en-us"}, {"en-US", "en-us"},
      {"en-us", "en-us"}, {"en-gb", "en-gb"}, {"b", "en-gb"},       {"a", "en-us"},
      {"ja", "ja"},       {"j", "ja"},        {"jp", "en-us"},      {"zh", "cmn"},
      {"z", "cmn"},       {"d", "de"},        {"e", "es"},          {"f", "fr"},
      {"h", "hi"},        {"i", "it"},        {"k", "ko"},          {"p", "pt"},
      {"x", "en-us"},     {"B", "en-us"},     {"", "en-us"},        {"ko", "ko"},
      {"hi", "hi"},       {"pt", "pt"},       {"es", "es"},         {"en-GB", "en-us"},
  };
  for (const auto& [code, voice] : cases) EXPECT_EQ(ph::voice_for_code(code), voice) << code;
}

// Unlike the codes above, names are compared without regard to case, and an unknown one is an
// error with no fallback. "EN-GB" is therefore British here.
TEST(Phonemizer, VoiceNamesIgnoreCaseAndUnknownOnesFail) {
  const std::pair<std::string, CompatVoice> cases[] = {
      {"jp", CompatVoice::ja},         {"JA", CompatVoice::ja},
      {"japanese", CompatVoice::ja},   {"EN-GB", CompatVoice::en_gb},
      {"en_uk", CompatVoice::en_gb},   {"en-gb-x-rp", CompatVoice::en_gb},
      {"british", CompatVoice::en_gb}, {"english", CompatVoice::en_us},
      {"zh-cn", CompatVoice::cmn},     {"mandarin", CompatVoice::cmn},
      {"pt-br", CompatVoice::pt},      {"hindi", CompatVoice::hi},
      {"korean", CompatVoice::ko},     {"z", CompatVoice::cmn},
  };
  for (const auto& [name, voice] : cases) EXPECT_EQ(ec::voice_from_name(name), voice) << name;
  for (const char* name : {"", "xx", "en-au", "klingon"}) {
    EXPECT_FALSE(ec::voice_from_name(name)) << name;
  }
  // The message quotes the name as the caller wrote it, capital included.
  const auto failed = ec::text_to_phonemes("hello", "Klingon", true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "phoneme converter: language \"Klingon\" is not supported");
  EXPECT_EQ(ec::voice_name(CompatVoice::en_gb), "en-gb");
  EXPECT_EQ(ec::voice_name(CompatVoice::hi), "hi");
}

// A clause is stored without its end mark, which is kept beside it. Text that stops without one
// gets a full stop, repeated marks count once, and a line break ends a clause too. A point between
// digits stays in the number, so "3.14" is one clause, while the point in "1." ends it. Full-width
// marks become ASCII, and the Japanese comma doesn't split.
TEST(Phonemizer, LinesSplitIntoClauses) {
  const std::pair<std::string, std::vector<Clause>> cases[] = {
      {"3.14", {{"3.14", '.'}}},
      {"3．14", {{"3.14", '.'}}},
      {". Hello", {{"Hello", '.'}}},
      {"Hi!!", {{"Hi", '!'}}},
      {"Why? No", {{"Why", '?'}, {"No", '.'}}},
      {"cat\r\ndog", {{"cat", '.'}, {"dog", '.'}}},
      {"今日は、雨。明日", {{"今日は、雨", '.'}, {"明日", '.'}}},
      {"「はい」（そう）", {{"\"はい\"(そう)", '.'}}},
      {"a，b：c；d–e", {{"a,b:c;d—e", '.'}}},
      {"¡Hola! ¿Qué?", {{"Hola", '!'}, {"Qué", '?'}}},
      {"नमस्ते। ठीक॥", {{"नमस्ते", '.'}, {"ठीक", '.'}}},
      {"", {}},
      {"  \n \r\n", {}},
      {"1.", {{"1", '.'}}},
  };
  for (const auto& [text, clauses] : cases) EXPECT_EQ(ec::split_clauses(text), clauses) << text;
}

// A bracketed group counts as a marker when it holds plain letters, with hyphens allowed; æ, a
// digit or empty brackets make it ordinary text. An unclosed marker is dropped up to the end,
// whereas an unclosed ordinary group is given its closing bracket.
TEST(Phonemizer, LanguageMarkersGoAndOtherGroupsStay) {
  const std::pair<std::string, std::string> cases[] = {
      {"həlˈoʊ (en)wɚld", "həlˈoʊ wɚld"},
      {"a(en-us)b", "ab"},
      {"a (en", "a "},
      {"(kæt) x", "(kæt) x"},
      {"(kæt", "(kæt)"},
      {"(ab1)", "(ab1)"},
      {"()", "()"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ec::remove_language_markers(in), out) << in;

  // Through the converter: a group of plain letters is a marker only when asked to remove them.
  EXPECT_EQ(ec::text_to_phonemes("a (t) b", "en", true), std::vector<std::string>{"ɐ b."});
  EXPECT_EQ(ec::text_to_phonemes("a (t) b", "en", false), std::vector<std::string>{"ɐ (t) b."});
}

// Spaces go before closing marks and inside brackets and quotes. Other runs of white space, the
// ideographic space and tabs included, shrink to one space, and both ends are trimmed.
TEST(Phonemizer, SpacingIsTidiedAroundPunctuation) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a ,  b  ", "a, b"},
      {"a . b ! c ? d ; e : f", "a. b! c? d; e: f"},
      {"( a ) “ b ”", "(a) “b”"},
      {"a\u3000\tb", "a b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ec::tidy_spacing(in), out) << in;
}

TEST(Phonemizer, RepairsSymbolsAndKeepsOnlyTheVocabulary) {
  // Each symbol is replaced by its counterpart: x by k, ʲ by j, ɝ by ɚ, ASCII g by ɡ and ɬ by l,
  // while the tie bar between t and s disappears.
  EXPECT_EQ(ph::post_fix("xʲɝgɬt\u0361s"), "kjɚɡlts");
  const auto vocab = tessoru_test::vocab_of("abɡ ");
  // The filter only removes: the snowman, the invalid byte and the ASCII g go, and the spaces
  // around that g remain, hence two in a row. It doesn't convert g, so the repair above must come
  // first or each g would be lost.
  EXPECT_EQ(ph::filter_to_vocab("a☃ b\xff g ɡ", vocab), "a b  ɡ");

  // The converter's "g" reaches the model as "ɡ"; clauses of a CRLF text join with nothing.
  const auto full = tessoru_test::vocab_of();
  EXPECT_EQ(ph::phonemize("dog\r\ncat", "en", full), "dɑɡ.kæt.");
  EXPECT_EQ(ph::phonemize("box", "en-gb", full), "bɑks.");
}

// None of these texts yields a clause, so the Japanese analyser isn't needed and its absence isn't
// what is reported. The message quotes the text unchanged, line breaks included, with the language
// code as passed.
TEST(Phonemizer, NothingLeftIsNoValidTokens) {
  const auto full = tessoru_test::vocab_of();
  const std::pair<std::string, std::string> cases[] = {
      {"", "Phonemization produced no valid tokens for text: \"\" (lang: ja)"},
      {"   ", "Phonemization produced no valid tokens for text: \"   \" (lang: ja)"},
      {"\n\n", "Phonemization produced no valid tokens for text: \"\n\n\" (lang: ja)"},
  };
  for (const auto& [text, message] : cases) {
    const auto out = ph::phonemize(text, "ja", full);
    ASSERT_FALSE(out) << text;
    EXPECT_EQ(out.error().kind, ph::PhonemizeError::Kind::no_valid_tokens);
    EXPECT_EQ(out.error().message, message);
  }
  // Here the conversion itself works, but no resulting symbol is in the vocabulary. The error is
  // the same as for empty input.
  const auto unknown = ph::phonemize("hello", "en", tessoru_test::vocab_of("☃"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "Phonemization produced no valid tokens for text: \"hello\" (lang: en)");
}

// The same failure is seen at two levels. The run reports the bare converter error; the phonemizer
// wraps it with the caller's code and the voice chosen for it, and marks it as a failed conversion
// so that it can be told apart from text with nothing to say.
TEST(Phonemizer, JapaneseWithoutTheAnalyserIsAConversionFailure) {
  const auto run = ec::phonemize_japanese_run("猫");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "phoneme converter: Japanese analyser is not available");

  const auto out = ph::phonemize("猫です。", "ja", tessoru_test::vocab_of());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ph::PhonemizeError::Kind::conversion_failed);
  EXPECT_EQ(out.error().message,
            "conversion failed (lang: ja, voice: ja): phoneme converter: Japanese analyser is "
            "not available");
  // "j" names the same voice.
  EXPECT_EQ(ph::phonemize("猫", "j", tessoru_test::vocab_of()).error().message,
            "conversion failed (lang: j, voice: ja): phoneme converter: Japanese analyser is "
            "not available");
}

}  // namespace
