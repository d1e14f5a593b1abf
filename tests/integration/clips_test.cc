// Saved sentences and the open video through the command driver on a fresh home.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "integration/driver.h"

namespace fs = std::filesystem;
using tessoru_test::fresh_home;
using tessoru_test::ok_json;
using tessoru_test::run_driver;

namespace {

// Looks into the database directly instead of asking the driver. Opening it read-only never
// creates the file, so a missing database or a failed query gives -1, which a test can tell from
// an empty table's 0.
int clip_rows(const fs::path& home) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2((home / ".tessoru" / "tessoru.db").c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "SELECT count(*) FROM clip_source",
        [](void* out, int, char** values, char**) {
          *static_cast<int*>(out) = std::atoi(values[0]);
          return 0;
        },
        &count, nullptr);
  }
  // Also needed when opening failed, since SQLite normally hands out a handle even then; closing a
  // null handle does nothing.
  sqlite3_close(db);
  return count;
}

std::string args(const nlohmann::json& j) {
  return j.dump();
}

}  // namespace

TEST(ClipsInvoke, VideoClipsNeedAnOpenVideoAndKeepItsCanonicalPath) {
  // The video is opened through a symlinked folder, so the path given differs from the one
  // expected in clip_media. Ten plain bytes serve as the file, since these commands do not need
  // playable content.
  const auto home = fresh_home("clips-video");
  fs::create_directories(home / "videos");
  std::ofstream(home / "videos" / "Ep01.mp4", std::ios::binary) << "0123456789";
  fs::create_symlink(home / "videos", home / "link");
  const std::string clip =
      args({{"text", "行くぞ"}, {"atMs", 61500}, {"title", "Ep01"}, {"lang", "ja"}});
  // clang-format off
  const auto closed = run_driver(home, {
      "video_open", args({{"path", (home / "link" / "Ep01.mp4").string()}}),
      "video_close",
      "video_add_clip", clip,
  });
  // clang-format on
  ASSERT_EQ(closed.lines.size(), 3u);
  EXPECT_EQ(closed.lines[1], "OK null");
  // Adding a clip with no open video is answered with null, not an error, and the row count below
  // confirms that nothing was stored.
  EXPECT_EQ(closed.lines[2], "OK null");
  EXPECT_EQ(clip_rows(home), 0);

  // clang-format off
  const auto open = run_driver(home, {
      "video_open", args({{"path", (home / "link" / "Ep01.mp4").string()}}),
      "video_add_clip", clip,
      "clip_media", R"({"id":1})",
      "recent_clips", R"({"lang":"ja","limit":5})",
  });
  // clang-format on
  ASSERT_EQ(open.lines.size(), 4u);
  // This run uses the same home as the one before. The refused clip took no id, so the first
  // stored clip gets 1, which the clip_media request relies on.
  EXPECT_EQ(open.lines[1], "OK 1");
  const auto media = ok_json(open.lines[2]);
  // link/Ep01.mp4 is stored as videos/Ep01.mp4, with the symlink resolved, so the clip does not
  // depend on the link.
  EXPECT_EQ(media["path"], fs::canonical(home / "videos" / "Ep01.mp4").string());
  EXPECT_EQ(media["at_ms"], 61500);
  EXPECT_TRUE(media["doc_char"].is_null());
  EXPECT_EQ(media["exists"], true);
  EXPECT_EQ(media["text"], "行くぞ");
  EXPECT_EQ(media["origin"], "视频:Ep01");
  const auto recent = ok_json(open.lines[3]);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["origin"], "视频:Ep01");
  EXPECT_EQ(clip_rows(home), 1);
}

TEST(ClipsInvoke, WordClipsFindConjugatedFormsAtMostTwenty) {
  const auto home = fresh_home("clips-word");
  std::vector<std::string> calls;
  // Stores 25 sentences numbered 0 to 24 with ids 1 to 25, five more than the cap. They contain
  // 食べた but not 食べる, so a plain text search for the lemma would find none.
  for (int i = 0; i < 25; ++i) {
    calls.push_back("add_clip");
    calls.push_back(
        args({{"text", "魚を食べた。" + std::to_string(i)}, {"lang", "ja"}, {"origin", "查"}}));
  }
  for (const char* call : {R"({"lemma":"  食べる ","lang":"ja","limit":50})",
                           R"({"lemma":"食べる","lang":"ja","limit":3})",
                           R"({"lemma":"食べる","lang":"en","limit":3})",
                           R"({"lemma":"たべる","lang":"ja","limit":3})"}) {
    calls.push_back("clips_with");
    calls.push_back(call);
  }
  calls.push_back("clip_media");
  calls.push_back(R"({"id":1})");
  const auto run = run_driver(home, calls);
  // 25 added clips, four searches and one clip_media make 30 lines: the searches are at 25 to 28,
  // the last answer at 29.
  ASSERT_EQ(run.lines.size(), 30u);
  EXPECT_EQ(run.lines[0], "OK 1");
  const auto fifty = ok_json(run.lines[25]);
  // All 25 clips match and 50 were asked for, yet 20 come back. The spaces around the lemma in
  // this request must not spoil the match.
  ASSERT_EQ(fifty.size(), 20u);
  EXPECT_EQ(fifty[0]["id"], 25);  // newest first
  EXPECT_EQ(fifty[0]["text"], "魚を食べた。24");
  EXPECT_EQ(fifty[0]["origin"], "查");
  EXPECT_EQ(fifty[0]["has_media"], false);
  EXPECT_EQ(ok_json(run.lines[26]).size(), 3u);
  EXPECT_EQ(run.lines[27], "OK []");    // English clips
  EXPECT_EQ(run.lines[28], "OK []");    // kana only: the lemma itself, not found
  EXPECT_EQ(run.lines[29], "OK null");  // a clip without a source
}

TEST(ClipsInvoke, CancelledMediaDialogAnswersNoFiles) {
  const auto home = fresh_home("clips-dialog");
  ::setenv("TESSORU_TEST_DIALOG", "cancel", 1);
  const auto run =
      run_driver(home, {"pick_media_files", R"({"label":"视频","exts":["mp4","mkv"]})"});
  ::unsetenv("TESSORU_TEST_DIALOG");
  ASSERT_EQ(run.lines.size(), 1u);
  // A cancelled dialog gives an empty list here, where the save dialog gives null, so the caller
  // can loop over the answer either way.
  EXPECT_EQ(run.lines[0], "OK []");
}
