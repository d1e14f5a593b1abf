// Files named by the learner or found in a folder, through the command driver: a FIFO, a device
// or an oversized file behind any of these paths is refused at once with a message naming it, and
// the next command is answered.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integration/driver.h"
#include "integration/fifo.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string path_arg(const fs::path& path) {
  return json{{"path", path.string()}}.dump();
}

class NamedFiles : public testing::Test {
 protected:
  void SetUp() override { home_ = tessoru_test::fresh_home("named-files"); }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(NamedFiles, DocumentsThatAreNoRegularFilesAreRefusedAndTheNextCommandIsAnswered) {
  tessoru_test::FifoGuard guard;
  const fs::path txt = home_ / "pipe.txt";
  const fs::path epub = home_ / "pipe.epub";
  const fs::path pdf = home_ / "pipe.pdf";
  for (const auto& p : {txt, epub, pdf}) guard.make(p);
  const fs::path good = home_ / "good.txt";
  write(good, "猫が好きです。");

  const auto run = tessoru_test::run_driver(
      home_, {"doc_open", path_arg(txt), "doc_open", path_arg(epub), "doc_bytes", path_arg(pdf),
              "doc_open", path_arg("/dev/zero.txt"), "doc_open", path_arg(good)});
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[0], "ERR 读不了这个文件:pipe.txt 不是普通文件");
  EXPECT_EQ(run.lines[1], "ERR 读不了这个文件:pipe.epub 不是普通文件");
  EXPECT_EQ(run.lines[2], "ERR 读不到这个文件:pipe.pdf 不是普通文件");
  EXPECT_TRUE(run.lines[3].starts_with("ERR 读不了这个文件:")) << run.lines[3];
  EXPECT_EQ(tessoru_test::ok_json(run.lines[4])["text"], "猫が好きです。");
}

TEST_F(NamedFiles, SubtitlesThatAreNoRegularFilesOrTooLargeGiveTheReadNote) {
  tessoru_test::FifoGuard guard;
  const fs::path video = home_ / "Ep01.mp4";
  write(video, "0123456789");
  const fs::path named = home_ / "named.srt";
  guard.make(named);
  const fs::path big = home_ / "big.srt";
  write(big, "1\n00:00:01,000 --> 00:00:03,000\n行くぞ\n");
  // One byte past 32 MiB, sparse: the size on record refuses it before anything is read.
  ASSERT_EQ(::truncate(big.c_str(), 32 * 1024 * 1024 + 1), 0);

  auto open_with = [&](const std::string& subtitle) {
    return json{{"path", video.string()}, {"subtitle", subtitle}}.dump();
  };
  const auto run = tessoru_test::run_driver(
      home_, {"video_open", open_with(named.string()), "video_open", open_with("/dev/zero"),
              "video_open", open_with(big.string()), "video_close"});
  ASSERT_EQ(run.lines.size(), 4u);
  const auto first = tessoru_test::ok_json(run.lines[0]);
  EXPECT_EQ(first["note"], "读字幕失败:named.srt 不是普通文件");
  EXPECT_TRUE(first["subtitle"].is_null());
  EXPECT_TRUE(first["cues"].empty());
  EXPECT_TRUE(first["url"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(tessoru_test::ok_json(run.lines[1])["note"], "读字幕失败:zero 不是普通文件");
  EXPECT_EQ(tessoru_test::ok_json(run.lines[2])["note"], "读字幕失败:big.srt 超过 32 MB");
  EXPECT_EQ(run.lines[3], "OK null");
}

TEST_F(NamedFiles, DiscoveredSubtitlesAndTranslationsThatAreFifosBlockNothing) {
  tessoru_test::FifoGuard guard;
  const fs::path found = home_ / "found";
  const fs::path beside = home_ / "beside";
  fs::create_directories(found);
  fs::create_directories(beside);
  // A FIFO found as the video's subtitle.
  write(found / "Ep01.mp4", "0123456789");
  guard.make(found / "Ep01.ja.srt");
  // A real subtitle with a FIFO as its translation: the cues come without any (a reader that
  // blocked on the FIFO would in the end get a translation from the guard).
  write(beside / "Ep02.mp4", "0123456789");
  write(beside / "Ep02.ja.srt", "1\n00:00:01,000 --> 00:00:03,000\n行くぞ\n");
  guard.make(beside / "Ep02.chs.srt", "1\n00:00:01,000 --> 00:00:03,000\n走吧\n");

  const auto run =
      tessoru_test::run_driver(home_, {"video_open", path_arg(found / "Ep01.mp4"), "video_open",
                                       path_arg(beside / "Ep02.mp4"), "video_close"});
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(tessoru_test::ok_json(run.lines[0])["note"], "读字幕失败:Ep01.ja.srt 不是普通文件");
  const auto second = tessoru_test::ok_json(run.lines[1]);
  EXPECT_EQ(second["subtitle"], "Ep02.ja.srt");
  ASSERT_EQ(second["cues"].size(), 1u);
  EXPECT_FALSE(second["cues"][0].contains("tr"));
  EXPECT_EQ(run.lines[2], "OK null");
}

}  // namespace
