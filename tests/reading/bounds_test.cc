// Hostile documents in bounded memory and time: each is opened in a child process whose address
// space is capped at 1 GiB, and must answer (with its text or a refusal) well within a bound of CPU
// time.

#include <errno.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "reading/open.h"
#include "reading/zip_fixture.h"

namespace tessoru::doc {
namespace {

using testing::make_zip;
using testing::TempDir;

constexpr rlim_t kAddressSpace = 1ull << 30;
// The bound is on the child's own CPU time, which a busy machine does not stretch: each document
// takes a second or two, where reading it quadratically took from half a minute to many minutes.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory alone is far beyond the address-space cap, and it runs the same
// code several times slower.
constexpr bool kCapAddressSpace = false;
constexpr rlim_t kCpuSeconds = 60;
#else
constexpr bool kCapAddressSpace = true;
constexpr rlim_t kCpuSeconds = 15;
#endif

struct Outcome {
  bool exited = false;
  int status = -1;  // 0: opened with the expected text; 1: another text; 2: an error
  std::chrono::milliseconds cpu{};
};

// Opens `path` in a child under the address-space cap and the CPU-time bound (past it the kernel
// stops the child with SIGXCPU); the child compares the text itself.
Outcome open_capped(const std::filesystem::path& path, const std::string& want) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit cap{kAddressSpace, kAddressSpace};
    if (kCapAddressSpace && ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
    const rlimit cpu{kCpuSeconds, kCpuSeconds + 5};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(3);
    try {
      auto doc = open(path);
      if (!doc) ::_exit(2);
      ::_exit(doc->text == want ? 0 : 1);
    } catch (...) {
      ::_exit(4);
    }
  }
  Outcome out;
  if (child < 0) return out;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto ms = [](const timeval& t) {
    return std::chrono::milliseconds(static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000);
  };
  out.cpu = ms(usage.ru_utime) + ms(usage.ru_stime);
  out.exited = WIFEXITED(status);
  out.status = out.exited ? WEXITSTATUS(status) : -1;
  return out;
}

void expect_opens(const std::filesystem::path& path, const std::string& want) {
  const auto got = open_capped(path, want);
  EXPECT_TRUE(got.exited) << path << ": killed or past the bound after " << got.cpu.count()
                          << " ms of CPU";
  EXPECT_EQ(got.status, 0) << path;
  std::printf("[ bounds   ] %s: %lld ms of CPU\n", path.filename().c_str(),
              static_cast<long long>(got.cpu.count()));
}

std::string package(const std::string& manifest, const std::string& spine) {
  return "<package><manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>";
}

testing::Entries epub_head() {
  return {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml", testing::container_for("o/p.opf")}};
}

TEST(DocumentBounds, NineMillionNestedElementsKeepTheTextAroundThem) {
  constexpr std::size_t kDepth = 9'000'000;
  std::string body = "<p>前。</p><p>";
  body.reserve(kDepth * 7 + 64);
  for (std::size_t i = 0; i < kDepth; ++i) body += "<b>";
  body += "深";
  for (std::size_t i = 0; i < kDepth; ++i) body += "</b>";
  body += "後。</p>";
  auto entries = epub_head();
  entries.emplace_back("o/p.opf",
                       package(R"(<item id="c" href="c.xhtml"/>)", R"(<itemref idref="c"/>)"));
  entries.emplace_back("o/c.xhtml", testing::xhtml(body));
  body = std::string();
  TempDir dir;
  // The text nested past the depth limit is dropped; the paragraph's own text stays.
  expect_opens(dir.write("nested.epub", make_zip(entries)), "前。\n\n後。");
}

TEST(DocumentBounds, ASpineNamingOneChapterMillionsOfTimesReadsItOnce) {
  std::string spine;
  for (int i = 0; i < 3'000'000; ++i) spine += R"(<itemref idref="c"/>)";
  auto entries = epub_head();
  entries.emplace_back("o/p.opf", package(R"(<item id="c" href="c.xhtml"/>)", spine));
  spine = std::string();
  entries.emplace_back("o/c.xhtml", testing::xhtml("<p>一度だけ。</p>"));
  TempDir dir;
  expect_opens(dir.write("spine.epub", make_zip(entries)), "一度だけ。");
}

TEST(DocumentBounds, TwoThousandChaptersAreReadInOnePass) {
  std::string manifest;
  std::string spine;
  std::string want;
  auto entries = epub_head();
  for (int i = 0; i < 2000; ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += R"(<item id=")" + id + R"(" href=")" + id + R"(.xhtml"/>)";
    spine += R"(<itemref idref=")" + id + R"("/>)";
    const std::string text = "第" + std::to_string(i) + "章。";
    entries.emplace_back("o/" + id + ".xhtml", testing::xhtml("<p>" + text + "</p>"));
    want += (i > 0 ? "\n\n" : "") + text;
  }
  entries.emplace_back("o/p.opf", package(manifest, spine));
  TempDir dir;
  expect_opens(dir.write("chapters.epub", make_zip(entries)), want);
}

TEST(DocumentBounds, ThirtyTwoMebibytesOfOneLetterParagraphs) {
  constexpr std::size_t kBytes = 32 * 1024 * 1024;
  std::string text;
  text.reserve(kBytes);
  while (text.size() + 3 <= kBytes) text += "a\n\n";
  const std::size_t count = text.size() / 3;
  std::string want;
  want.reserve(text.size());
  for (std::size_t i = 0; i < count; ++i) want += i > 0 ? "\n\na" : "a";
  TempDir dir;
  const auto path = dir.write("many.txt", text);
  text = std::string();
  expect_opens(path, want);
}

}  // namespace
}  // namespace tessoru::doc
