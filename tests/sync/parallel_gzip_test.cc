#include "sync/parallel_gzip.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sync/content_map.h"

namespace {

// Text that compresses like a word list: repeated words with numbers between them.
std::string text_of(std::size_t n) {
  std::mt19937 rng(7);
  // ASCII only, so that any length is whole characters.
  const char* words[] = {"taberu", "miru", "lemma", "\"reading\":", "reibun.", "{}", "0123"};
  std::string out;
  while (out.size() < n) {
    out += words[rng() % 7];
    out += std::to_string(rng() % 1000);
  }
  out.resize(n);
  return out;
}

TEST(SyncParallelGzip, PiecesJoinIntoOneStream) {
  constexpr std::size_t kPiece = 32 * 1024;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kPiece - 1, kPiece, kPiece + 1,
                           3 * kPiece, std::size_t{1'000'003}}) {
    const std::string input = text_of(size);
    auto packed = tessoru::sync::parallel_gzip(input, 6, kPiece);
    ASSERT_TRUE(packed) << size;
    // gunzip reads one gzip member to its end and checks its CRC and length.
    auto back = tessoru::sync::gunzip_text(*packed, 2 << 20);
    ASSERT_TRUE(back) << size << ": " << back.error();
    EXPECT_EQ(*back, input) << size;
  }
}

TEST(SyncParallelGzip, AboutAsSmallAsOnePiece) {
  const std::string input = text_of(2'000'000);
  auto many = tessoru::sync::parallel_gzip(input, 6, 128 * 1024);
  auto one = tessoru::sync::parallel_gzip(input, 6, input.size());
  ASSERT_TRUE(many && one);
  EXPECT_LT(many->size(), one->size() + one->size() / 100);
}

}  // namespace
