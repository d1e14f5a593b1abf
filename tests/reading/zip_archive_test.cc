#include "reading/zip_archive.h"

#include <gtest/gtest.h>

#include "reading/zip_fixture.h"

namespace tessoru::doc {
namespace {

using testing::make_zip;

TEST(Zip, FindsEntriesByExactName) {
  const std::string bytes = make_zip({{"a/b.xml", "x"}, {"日本/c.txt", "猫"}, {"bad", "\xff"}});
  auto zip = open_zip(bytes);
  ASSERT_TRUE(zip) << zip.error().text;
  EXPECT_EQ(read_entry(*zip, "a/b.xml").value(), "x");
  EXPECT_EQ(read_entry(*zip, "日本/c.txt").value(), "猫");
  EXPECT_EQ(read_entry(*zip, "bad").value(), "\uFFFD");
  for (const char* other : {"A/B.xml", "/a/b.xml", "./a/b.xml", "a/b.xml ", "a"}) {
    auto missing = read_entry(*zip, other);
    ASSERT_FALSE(missing) << other;
    EXPECT_EQ(missing.error().kind, EntryError::Kind::kMissing);
  }
}

TEST(Zip, NotAZip) {
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 garbage"),
                                   std::string("plain text, not an archive")}) {
    auto zip = open_zip(bytes);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().kind, ZipError::Kind::kNotZip);
    EXPECT_FALSE(zip.error().text.empty());
  }
}

TEST(Zip, EntryCountCap) {
  testing::Entries entries;
  for (std::size_t i = 0; i < 10000; ++i) entries.emplace_back(std::to_string(i), "");
  const std::string at_cap = make_zip(entries);
  EXPECT_TRUE(open_zip(at_cap));
  entries.emplace_back("one more", "");
  const std::string past = make_zip(entries);
  auto zip = open_zip(past);
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().kind, ZipError::Kind::kTooManyEntries);
  EXPECT_EQ(zip.error().text, "压缩包里的条目超过 10000 个,不像正常的文档");
}

TEST(Zip, UnpackedSizeCapsPerEntryAndPerArchive) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const ZipLimits limits{100, kMiB, 3 * kMiB};
  const std::string full(kMiB, ' ');
  const std::string bytes = make_zip(
      {{"a", full}, {"over", full + " "}, {"b", full}, {"c", full}, {"d", "x"}, {"e", ""}});
  auto zip = open_zip(bytes, limits);
  ASSERT_TRUE(zip);
  auto too_large = read_entry(*zip, "over");
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind, EntryError::Kind::kTooLarge);
  EXPECT_EQ(too_large.error().text, "压缩包里的 over 解开后超过 1 MB,不像正常的文档");

  // A refused entry uses none of the budget: three full entries fill it, one byte more passes it.
  for (const char* name : {"a", "b", "c", "e"}) {
    auto ok = zip->read_bytes(name);
    ASSERT_TRUE(ok) << name;
  }
  auto total = read_entry(*zip, "d");
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().kind, EntryError::Kind::kTooLarge);
  EXPECT_EQ(total.error().text, "压缩包解开后超过 3 MB,不像正常的文档");
  // Missing stays missing, not too large.
  EXPECT_EQ(read_entry(*zip, "nothing").error().kind, EntryError::Kind::kMissing);
}

}  // namespace
}  // namespace tessoru::doc
