#include "app/media/video_commands.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>
#include <regex>

#include "app/state/app_state.h"
#include "app/store_state_fixture.h"
#include "app/transcribe/asr_cache_doc.h"
#include "app/transcribe/media_key.h"
#include "media/media_server.h"
#include "media/socket.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;
using tessoru::VideoOpenDto;

namespace {

constexpr std::string_view kNoSubtitle =
    "旁边没找到字幕文件(.srt / .vtt / .ass)。把字幕拖进来,或者放到视频同一个目录、用同样的文件名。";

void write(const fs::path& path, std::string_view text) {
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command reads it.
  std::ofstream(path, std::ios::binary) << text;
}

std::uint16_t port_of(const std::string& url) {
  return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

std::vector<std::optional<std::string>> translations(const VideoOpenDto& dto) {
  std::vector<std::optional<std::string>> out;
  // Cues without a translation stay in the list as empty values, so positions match the cue
  // indexes.
  for (const auto& c : dto.cues) out.push_back(c.tr);
  return out;
}

class VideoCommands : public tessoru_test::StoreStateTest {
 protected:
  VideoCommands() : StoreStateTest("video") {}
  void SetUp() override {
    StoreStateTest::SetUp();
    video_ = dir_ / "Ep01.mp4";
    // Ten bytes of text are enough, because opening serves the file without looking for real video
    // data.
    write(video_, "0123456789");
  }
  void TearDown() override {
    // Closing goes first so that a test that stopped early leaves no server running while the base
    // fixture tears down.
    tessoru::close_video(state_);
    StoreStateTest::TearDown();
  }

  VideoOpenDto open(const std::optional<std::string>& subtitle = std::nullopt) {
    auto dto = tessoru::open_video(state_, video_, subtitle);
    // The error is only read when the expectation fails, since the streamed part is not evaluated
    // otherwise. A failure then returns an empty result and the test goes on.
    EXPECT_TRUE(dto) << dto.error();
    return dto.value_or(VideoOpenDto{});
  }

  // A cached transcription of `count` cues, the first `confirmed` of them confirmed.
  void cache(int count, int confirmed) {
    tessoru::AsrCacheDoc doc;
    doc.refined = true;
    // Cue i runs from i * 1000 to i * 1000 + 800 ms, and only cue 0 has character times. With
    // count 12 and confirmed 3, cues 0, 1 and 2 are confirmed.
    for (int i = 0; i < count; ++i) {
      const auto t = static_cast<std::uint32_t>(i * 1000);
      doc.cues.push_back(tessoru::AsrCacheCue{
          t, t + 800, "はい",
          i == 0 ? std::optional(std::vector<std::uint32_t>{t, t + 400}) : std::nullopt,
          i < confirmed});
    }
    // The key is computed from the file as it is now, so video_ must exist, and a later change to
    // the file leaves this entry behind. A second call for an unchanged file replaces the first
    // document.
    ASSERT_TRUE(state_.store->asr_cache_put(*tessoru::asr_media_key(video_),
                                            tessoru::write_asr_cache_doc(doc)));
  }

  fs::path video_;
};

// The times are offset against the Chinese ones on purpose. The first pair shares 1500 of 2000 ms
// and is matched; the second shares 11 to 12 s, just half of its length, and stays without a
// translation.
const std::string kJapanese =
    "1\n00:00:01,000 --> 00:00:03,000\n行くぞ\n\n2\n00:00:10,000 --> 00:00:12,000\n来い\n";
const std::string kChinese =
    "1\n00:00:01,500 --> 00:00:03,500\n走吧\n\n2\n00:00:11,000 --> 00:00:13,000\n过来\n";

}  // namespace

TEST_F(VideoCommands, JapaneseSubtitleWithTheTranslationBesideIt) {
  write(dir_ / "Ep01.ja.srt", kJapanese);
  write(dir_ / "Ep01.chs.srt", kChinese);
  const auto dto = open();
  EXPECT_TRUE(std::regex_match(dto.url, std::regex(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32})")));
  EXPECT_EQ(dto.title, "Ep01");
  EXPECT_EQ(dto.subtitle, "Ep01.ja.srt");
  ASSERT_EQ(dto.cues.size(), 2u);
  EXPECT_EQ(dto.cues[0].text, "行くぞ");
  EXPECT_EQ(translations(dto), (std::vector<std::optional<std::string>>{"走吧", std::nullopt}));
  EXPECT_FALSE(dto.note);
  EXPECT_FALSE(dto.draft);

  // With English as the native language the Chinese file is no translation.
  ASSERT_TRUE(state_.store->set_pref("native_lang", "en"));
  // A vector made with size 2 holds two empty optionals: both cues are still there, only
  // untranslated.
  EXPECT_EQ(translations(open()), (std::vector<std::optional<std::string>>(2)));
  ASSERT_TRUE(state_.store->set_pref("native_lang", "ko"));  // unknown: Chinese
  EXPECT_EQ(translations(open())[0], "走吧");
}

TEST_F(VideoCommands, BilingualSubtitleCarriesItsOwnTranslations) {
  // Inside one cue the Japanese line becomes the text, the Chinese line under it the translation,
  // and the name in full-width parentheses the speaker.
  write(dir_ / "Ep01.srt",
        "1\n00:00:01,000 --> 00:00:03,000\n（太郎）行くぞ\n走吧\n\n"
        "2\n00:00:04,000 --> 00:00:05,000\nはい\n好的\n");
  write(dir_ / "Ep01.zh.srt", kChinese);
  const auto dto = open();
  ASSERT_EQ(dto.cues.size(), 2u);
  EXPECT_EQ(dto.cues[0].speaker, "太郎");
  EXPECT_EQ(dto.cues[0].text, "行くぞ");
  EXPECT_EQ(translations(dto), (std::vector<std::optional<std::string>>{"走吧", "好的"}));
}

TEST_F(VideoCommands, SubtitleProblemsAreNotes) {
  // A subtitle that can't be read costs only the cues: the URL is still filled in and the system's
  // reason goes into the note.
  auto missing = open((dir_ / "nope.srt").string());
  EXPECT_FALSE(missing.url.empty());
  EXPECT_TRUE(missing.cues.empty());
  EXPECT_FALSE(missing.subtitle);
  EXPECT_EQ(missing.note, "读字幕失败:No such file or directory");

  EXPECT_EQ(open().note, kNoSubtitle);

  // The file is found and named in the result, but its single cue holds nothing except music signs
  // and is dropped, so the note differs from the one for a missing file.
  write(dir_ / "Ep01.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\n♪♪\n");
  const auto empty = open();
  EXPECT_EQ(empty.subtitle, "Ep01.vtt");
  EXPECT_TRUE(empty.cues.empty());
  EXPECT_EQ(empty.note, "字幕文件解析不出条目 —— 可能不是支持的格式,或者内容是空的。");

  // An explicit subtitle is read whatever its name, here in Shift_JIS.
  write(dir_ / "other.txt", "00:00:01,000 --> 00:00:02,000\n\x93\xFA\x96\x7B\x8C\xEA\n");
  const auto explicit_one = open((dir_ / "other.txt").string());
  EXPECT_EQ(explicit_one.subtitle, "other.txt");
  ASSERT_EQ(explicit_one.cues.size(), 1u);
  EXPECT_EQ(explicit_one.cues[0].text, "日本語");
}

TEST_F(VideoCommands, CachedTranscriptionIsTheDraft) {
  cache(12, 3);
  const auto dto = open();
  EXPECT_TRUE(dto.draft);
  EXPECT_FALSE(dto.subtitle);
  EXPECT_EQ(dto.cues.size(), 12u);
  // Confirmed cues are reported as zero-based indexes into dto.cues, and the note counts the same
  // three.
  EXPECT_EQ(dto.confirmed, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(dto.note, "机器听写草稿 · 你核对过 3 句(共 12 句)");
  EXPECT_EQ(dto.cues[0].char_ms, (std::vector<std::uint32_t>{0, 400}));
  EXPECT_FALSE(dto.cues[1].char_ms);
  EXPECT_FALSE(dto.cues[0].speaker);
  EXPECT_FALSE(dto.quick);
  EXPECT_TRUE(dto.refined);

  cache(12, 0);
  EXPECT_EQ(open().note, "机器听写草稿 · 共 12 句 —— 要收藏哪句,先由你核对哪句");

  // A touched file has a new key; its old transcription is not read.
  utimbuf times{1'600'000'000, 1'600'000'000};
  // Only the file times change here, not the ten bytes, so the key can't rest on the content
  // alone.
  ASSERT_EQ(::utime(video_.c_str(), &times), 0);
  EXPECT_EQ(open().note, kNoSubtitle);

  // An unreadable or empty document counts as none; a subtitle file comes first.
  ASSERT_TRUE(state_.store->asr_cache_put(*tessoru::asr_media_key(video_), R"({"cues":[]})"));
  EXPECT_FALSE(open().draft);
  cache(2, 1);
  write(dir_ / "Ep01.srt", kJapanese);
  EXPECT_FALSE(open().draft);
}

TEST_F(VideoCommands, OnlyTheLatestVideoIsServed) {
  const auto first = open();
  const auto second = open();
  EXPECT_NE(first.url, second.url);
  // A refused connection proves that the first listener is gone, which a changed URL alone would
  // not.
  EXPECT_FALSE(tessoru::media::connect_loopback(port_of(first.url)));
  EXPECT_TRUE(tessoru::media::connect_loopback(port_of(second.url)));
  tessoru::close_video(state_);
  EXPECT_FALSE(tessoru::media::connect_loopback(port_of(second.url)));
  tessoru::close_video(state_);  // nothing open: still fine
}

TEST_F(VideoCommands, ServerFailuresFailTheCommand) {
  const auto folder = tessoru::open_video(state_, dir_, std::nullopt);
  ASSERT_FALSE(folder);
  // An existing path is reported with its symlinks resolved, hence canonical; a missing one can't
  // be resolved and is reported as it was given.
  EXPECT_EQ(folder.error(), "不是普通文件:" + fs::canonical(dir_).string());
  const auto missing = tessoru::open_video(state_, dir_ / "gone.mp4", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "找不到文件 " + (dir_ / "gone.mp4").string() + ": No such file or directory");
}

TEST(VideoCommandsWithoutStore, NoCacheAndChineseTranslations) {
  const fs::path dir =
      fs::temp_directory_path() / ("tessoru-video-nostore-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  write(dir / "a.mkv", "x");
  write(dir / "a.jp.srt", kJapanese);
  write(dir / "a.sc.srt", kChinese);
  // With no store there is neither a language preference nor a cache to consult, so the
  // translation language falls back to Chinese. The file names also show that "jp" and "sc" are
  // accepted as markers besides "ja" and "chs".
  tessoru::AppState state;
  const auto dto = tessoru::open_video(state, dir / "a.mkv", std::nullopt);
  ASSERT_TRUE(dto);
  EXPECT_EQ(dto->cues.at(0).tr, "走吧");
  tessoru::close_video(state);
  fs::remove_all(dir);
}
