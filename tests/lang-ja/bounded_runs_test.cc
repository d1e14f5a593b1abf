/*
 * Checks that text is cut once a run of one character class passes 256 characters, and that the
 * Japanese analyser copes with such a run. The pieces must join back to the exact input, so
 * cutting loses nothing and offsets can be carried over.
 */
#include "lang-ja/bounded_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/mini_unidic.h"
#include "lang-ja/japanese_provider.h"

namespace {

using tessoru_lang_ja::bounded_runs;

std::string times(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(BoundedRuns, CutsOnlyInsideOverlongRunsOfOneClass) {
  struct Case {
    std::string what;
    std::string text;
    std::vector<std::size_t> sizes;  // bytes of each piece
  };
  // The bound counts characters, while sizes are in bytes: 300 kana give 256 × 3 = 768, then 44 ×
  // 3 = 132. A class change restarts the count without cutting: after 256 letters, the second
  // piece holds the remaining 44 letters plus 256 digits, which makes 300. Empty text yields one
  // empty piece.
  const Case cases[] = {
      {"empty", "", {0}},
      {"normal text", "今日はTokyoで2024年のライブを見た。", {48}},
      {"a run of exactly the bound", times("x", 256), {256}},
      {"a long Latin run", times("x", 600), {256, 256, 88}},
      {"letters then digits", times("x", 300) + times("1", 300), {256, 300, 44}},
      {"alternating classes never run long", times("x1", 1000), {2000}},
      {"kana, three bytes each", times("あ", 300), {768, 132}},
      {"the long vowel mark joins katakana", times("アー", 200), {768, 432}},
      {"full-width letters", times("Ａ", 257), {768, 3}},
      {"symbols", times("!", 257), {256, 1}},
      {"combining marks join", times("e\xCC\x81", 200), {384, 216}},
      {"invalid sequences stay whole", times("\xE3\x81", 300), {512, 88}},
  };
  for (const auto& c : cases) {
    const auto pieces = bounded_runs(c.text);
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto piece : pieces) {
      sizes.push_back(piece.size());
      joined += piece;
    }
    EXPECT_EQ(sizes, c.sizes) << c.what;
    EXPECT_EQ(joined, c.text) << c.what;
  }
}

TEST(BoundedRuns, TheAnalyserReadsLongRunsInPieces) {
  auto provider = tessoru_lang_ja::JapaneseProvider::try_new(tessoru_test::mini_unidic_dir());
  ASSERT_TRUE(provider) << provider.error();
  // The word at each end shows that the long run does not disturb its neighbours.
  const std::string text = "学校" + times("x", 120'000) + "学校";
  const auto tokens = provider->tokenize(text);
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_EQ(tokens.front().surface, "学校");
  EXPECT_EQ(tokens.back().surface, "学校");
  std::string joined;
  for (const auto& t : tokens) joined += t.surface;
  EXPECT_EQ(joined, text);
}

}  // namespace
