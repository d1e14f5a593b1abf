/*
 * Checks hashing, Base64 and random bytes against published values, round trips and malformed
 * input. The hashing tests tie the incremental hasher to the one-shot function, so known values
 * for one also vouch for the other.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace tessoru_base;

TEST(Digest, Sha256KnownValues) {
  EXPECT_EQ(digest_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest_hex(std::string("a\0b", 3)), digest_hex(std::string_view("a\0b", 3)));
  // A hash that stopped at the NUL byte would make these two equal.
  EXPECT_NE(digest_hex(std::string("a\0b", 3)), digest_hex("a"));
}

TEST(Digest, IncrementalMatchesOneShot) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 31));
  Sha256 h;
  // Pieces of 777 bytes do not line up with SHA-256's 64-byte blocks, so partial blocks must carry
  // over between updates; the last piece has 544 bytes.
  for (std::size_t at = 0; at < data.size(); at += 777) h.update(std::string_view(data).substr(at, 777));
  EXPECT_EQ(h.finish_hex(), digest_hex(data));
  // After finishing, the hasher starts over.
  h.update("abc");
  EXPECT_EQ(h.finish_hex(), digest_hex("abc"));
}

TEST(Digest, Base64RoundTripsAndRejectsBadText) {
  const struct {
    std::string plain, encoded;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.plain), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), c.plain) << c.encoded;
  }
  // `Zh==` has the right length and padding, but its unused low bits are not zero: `h` is 33,
  // where `g` in `Zg==` is 32.
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Zm9v====", "-_4A", "Z===", "Zh=="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(Digest, RandomBytes) {
  EXPECT_EQ(random_bytes(0), "");
  EXPECT_EQ(random_bytes(33).size(), 33u);
  const std::string h = random_hex(16);
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) seen.insert(random_hex(16));
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
