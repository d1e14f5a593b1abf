#include "reading/zip_archive.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "reading/jobs_fixture.h"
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

// What a pass hands over, by name.
using Got = std::map<std::string, std::string>;

// Unpacking on several jobs hands over what one pass does (a name stored twice read at its first
// entry, a folder and a missing name left out, empty entries kept) and counts against the same
// budget; where a cap is reached it gives nothing, and the single pass then gives its message.
TEST(Zip, EntriesUnpackedAtOnceAreThoseOfOnePass) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const std::string full(kMiB, 'x');
  std::string mixed;
  for (int i = 0; i < 200000; ++i) mixed += std::to_string(i * 7919 % 10007);
  const std::string bytes = make_zip({{"a", full},
                                      {"dir/", ""},
                                      {"b", mixed},
                                      {"a", "second a"},
                                      {"c", ""},
                                      {"d", "d"},
                                      {"over", full + " "}});
  const std::unordered_set<std::string> names{"a", "b", "c", "d", "dir/", "none"};
  const ZipLimits limits{100, kMiB, 3 * kMiB};
  const auto collect = [](Got& got, std::mutex& m) {
    return [&got, &m](const std::string& name, std::string data) {
      const std::lock_guard lock(m);
      EXPECT_TRUE(got.emplace(name, std::move(data)).second) << name << " handed over twice";
    };
  };
  std::mutex m;
  Got one_pass;
  auto serial = open_zip(bytes, limits);
  ASSERT_TRUE(serial);
  ASSERT_TRUE(serial->read_each(names, collect(one_pass, m)));
  ASSERT_EQ(one_pass.size(), 4u);
  EXPECT_EQ(one_pass["a"], full);

  for (const std::size_t width : {1, 2, 3, 8}) {
    std::size_t calls = 0;
    auto zip = open_zip(bytes, limits);
    ASSERT_TRUE(zip);
    Got at_once;
    const auto pass =
        zip->read_each_at_once(names, testing::threaded_jobs(width, calls), collect(at_once, m));
    ASSERT_TRUE(pass && *pass) << width;
    EXPECT_EQ(at_once, one_pass) << width;
    // An entry past its cap: nothing from the jobs, the single pass's message.
    Got more;
    EXPECT_FALSE(zip->read_each_at_once({"over"}, testing::late_jobs(width), collect(more, m)));
    auto big = zip->read_each({"over"}, collect(more, m));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text, "压缩包里的 over 解开后超过 1 MB,不像正常的文档");
    // The budget is spent as by one pass (1.8 MiB): one more full entry fits, a second does not.
    EXPECT_TRUE(zip->read_bytes("a")) << width;
    auto past = zip->read_bytes("a");
    ASSERT_FALSE(past) << width;
    EXPECT_EQ(past.error().text, "压缩包解开后超过 3 MB,不像正常的文档");
  }

  // Past the whole budget: nothing from the jobs, the single pass's message.
  auto tight = open_zip(bytes, ZipLimits{100, kMiB, kMiB + 10});
  ASSERT_TRUE(tight);
  Got got;
  std::size_t calls = 0;
  EXPECT_FALSE(tight->read_each_at_once(names, testing::threaded_jobs(3, calls), collect(got, m)));
  got.clear();
  auto total = tight->read_each(names, collect(got, m));
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().text, "压缩包解开后超过 1 MB,不像正常的文档");
}

}  // namespace
}  // namespace tessoru::doc
