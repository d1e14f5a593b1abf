/*
 * Feeds literal JSON to the vocabulary parser and pins which entries it keeps and which error text
 * it returns when nothing usable is found.
 */
#include "tts-kokoro/vocab.h"

#include <gtest/gtest.h>

namespace {

using tessoru_tts_kokoro::parse_vocab_str;

TEST(Vocab, TakesTheNonNegativeIntegerEntries) {
  const auto vocab = parse_vocab_str(
      R"({"version":"1.0","model":{"vocab":{"a":43,"ɡ":92," ":16,"neg":-1,"frac":2.5,)"
      R"("str":"7","obj":{},"big":4294967296,"max":4294967295,"zero":0}}})");
  ASSERT_TRUE(vocab) << vocab.error();
  // Five survive: "a", "ɡ", " ", "max" and "zero". The negative, fractional, string, object and
  // too-large values are skipped without failing the parse; "big" is 2^32, one above the largest
  // id that fits.
  EXPECT_EQ(vocab->size(), 5u);
  EXPECT_EQ(vocab->at("a"), 43u);
  EXPECT_EQ(vocab->at("ɡ"), 92u);
  EXPECT_EQ(vocab->at(" "), 16u);
  EXPECT_EQ(vocab->at("max"), 4294967295u);
  EXPECT_EQ(vocab->at("zero"), 0u);
}

TEST(Vocab, ReportsWhatIsMissing) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"model":{}})", "tokenizer.json 缺 model.vocab"},
      {R"({"model":{"vocab":[1,2]}})", "tokenizer.json 缺 model.vocab"},
      {R"({"model":3})", "tokenizer.json 缺 model.vocab"},
      {R"([1])", "tokenizer.json 缺 model.vocab"},
      {R"({"model":{"vocab":{}}})", "词表为空"},
      {R"({"model":{"vocab":{"a":-3,"b":"x"}}})", "词表为空"},
  };
  for (const auto& [text, message] : cases) {
    const auto vocab = parse_vocab_str(text);
    ASSERT_FALSE(vocab) << text;
    EXPECT_EQ(vocab.error(), message) << text;
  }
  // Cut-off JSON fails with a prefix plus some detail. The detail's wording is left open, so only
  // its presence is checked.
  const auto broken = parse_vocab_str(R"({"model":)");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("tokenizer.json: ")) << broken.error();
  EXPECT_GT(broken.error().size(), std::string("tokenizer.json: ").size());
}

}  // namespace
