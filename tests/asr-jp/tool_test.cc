// tessoru-asr's front-end commands on real files.

#include "fixtures/build_dirs.h"
#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessoru_asr_test {
namespace {

// Spelled out here and not taken from the library, so these tests pin the very text the tool
// prints.
const std::string kAdvice = "转成 MP4 再拖进来(格式工厂、HandBrake 都行),或者配一份字幕文件。";

// The samples of tests/fixtures/frontend/make_fbank_reference.py: a 1 kHz tone in noise whose
// spectrum the pre-emphasis makes flat, as 16-bit values.
std::vector<std::int16_t> tone_in_noise() {
  std::uint64_t u = 1;
  double y = 0.0;
  std::vector<std::int16_t> s;
  // 560 samples are 400 + 160, exactly two frames.
  for (int n = 0; n < 560; ++n) {
    // A linear congruential generator modulo 2^31, which gives the same samples on every platform.
    // The stored features belong to just these samples, so a change to the recipe needs a new
    // fixture.
    u = (1103515245 * u + 12345) % (1ull << 31);
    // The cast to signed comes before the subtraction, which would otherwise wrap. The first step
    // has u >> 16 = 16838, and 16838 % 2001 - 1000 = -170.
    y = 0.97 * y + static_cast<double>(static_cast<std::int64_t>((u >> 16) % 2001) - 1000);
    const double v = 12000 * std::sin(2 * M_PI * 1000 * n / 16000) + y;
    s.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
  return s;
}

// A mono 16 kHz 16-bit WAV file of the samples.
std::string wav_16k(const std::vector<std::int16_t>& pcm) {
  // Copies the bytes as they lie in memory, so the header is right only on a little-endian host,
  // as WAV requires.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: 560 samples are 1120 bytes of data and a size
  // of 1156. 32000 is the bytes per second, 2 the bytes per sample.
  return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(16000) +
         u32(32000) + u16(2) + u16(16) + "data" + u32(bytes) +
         std::string(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// One scratch directory serves the whole suite, made before the first test and deleted after the
// last. Tests share it, so their file names must not clash, and file() works only between set-up
// and tear-down.
class ToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new ScratchDir("asr-tool"); }
  static void TearDownTestSuite() { delete dir_; }
  static std::string file(const std::string& name) { return (*dir_ / name).string(); }

  static inline ScratchDir* dir_ = nullptr;
};

TEST_F(ToolTest, DecodeEdgeList) {
  write_bytes(file("a.MP4"), "");
  write_bytes(file("mystery"), std::string("\x13\x37\xC0\xDE\x00\x01\x02\x03\x04\x05", 10));
  sox("-r 48000 -c 2 -b 16", file("48k.wav"), "synth 48000s sine 440");
  sox("-r 44100 -c 2 -b 16", file("44k.wav"), "synth 44100s sine 440");
  // In sox a trailing s counts samples, not seconds: three samples at 48 kHz make one output, and
  // the two below make none, which is still a success.
  sox("-r 48000 -c 1 -b 16", file("three.wav"), "synth 3s sine 440");
  sox("-r 48000 -c 1 -b 16", file("two.wav"), "synth 2s sine 440");
  ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=1 -c:a libopus", file("opus.webm"));
  ffmpeg("-f lavfi -i sine=sample_rate=44100:duration=1 -c:a libmp3lame", file("x.flv"));
  // An MP4 whose "moov" box (written last) never arrived.
  ffmpeg("-f lavfi -i sine=sample_rate=44100:duration=2 -c:a aac -brand isom", file("whole.mp4"));
  std::ifstream whole(file("whole.mp4"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
  const auto moov = bytes.find("moov");
  // Without this check the cut below would be reckoned from npos.
  ASSERT_NE(moov, std::string::npos);
  // A box begins with its 4-byte size, so the cut goes 4 bytes before the name and leaves no trace
  // of the box.
  write_bytes(file("cut.mp4"), bytes.substr(0, moov - 4));

  struct Case {
    std::string name, line;
  };
  const std::vector<Case> cases = {
      {"a.MP4", "ERR 文件是空的(.mp4 · 0.0 MB)—— 多半是下载或复制还没完成。"},
      {"mystery",
       "ERR 认不出这个容器格式(文件头 13 37 C0 DE 00 01 02 03 · 无扩展名 · 0.0 MB)—— " + kAdvice},
      {"48k.wav", "OK 16000"},
      {"44k.wav", "OK 16000"},
      {"three.wav", "OK 1"},
      {"two.wav", "OK 0"},
      {"opus.webm",
       "ERR 音轨编码不支持(常见是 Opus —— YouTube 的 WebM 默认就是它)。用 MP4 / AAC 的版本再试,"
       "或者自己配一份字幕文件。"},
      {"cut.mp4",
       "ERR 是 MP4 类文件(ftyp isom · .mp4 · 0.0 MB),但结构读不出来(Invalid data "
       "found when processing input)—— 可能没下载完整,或是分段 MP4。" +
           kAdvice},
      {"x.flv", "ERR FLV 格式听写读不了(.flv · 0.0 MB)—— " + kAdvice},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool({"decode", file(c.name)});
    EXPECT_EQ(run.out, c.line + "\n") << c.name;
    // A file that cannot be decoded exits with 1; 2 is kept for wrong usage.
    EXPECT_EQ(run.status, c.line.starts_with("OK") ? 0 : 1) << c.name;
  }
}

TEST_F(ToolTest, DecodeWritesTheSamples) {
  // Already mono, 16 kHz and float, so decoding has nothing to convert and the samples must match
  // sox's raw output exactly. 0.25 s is 4000 samples.
  sox("-r 16000 -c 1 -b 32 -e floating-point", file("mono.wav"), "synth 0.25 whitenoise vol 0.5");
  ASSERT_TRUE(run_quiet("sox " + quote(file("mono.wav")) + " -t f32 " + quote(file("mono.f32"))));
  ffmpeg(
      "-f lavfi -i aevalsrc='0.3*sin(500*2*PI*t)|-0.3*sin(500*2*PI*t)':s=48000:d=0.5 -c:a "
      "pcm_s16le",
      file("opposite.wav"));

  ToolRun run = run_tool({"decode", file("mono.wav"), "--out", file("mono.raw")});
  EXPECT_EQ(run.out, "OK 4000\n");
  EXPECT_EQ(read_floats(file("mono.raw")), read_floats(file("mono.f32")));

  run = run_tool({"decode", file("opposite.wav"), "--out", file("opposite.raw")});
  EXPECT_EQ(run.out, "OK 8000\n");
  const auto zeros = read_floats(file("opposite.raw"));
  // Asserted first, as the loop would pass on an empty file. The two channels are exact opposites,
  // so the mix to mono cancels to zero; 24000 samples at 48 kHz become 8000.
  ASSERT_EQ(zeros.size(), 8000u);
  for (float v : zeros) ASSERT_EQ(v, 0.0f);

  EXPECT_EQ(run_tool({"decode"}).status, 2);
  EXPECT_EQ(run_tool({"decode", "x", "--in", "y"}).status, 2);
  EXPECT_EQ(run_tool({"transcode", "x"}).status, 2);
}

TEST_F(ToolTest, FbankAndSplit) {
  // Bursts of noise at 1–2 s and 4–5.5 s in silence: the first frame touching a burst starts
  // 20 ms before it, and each region is padded by 200 ms.
  sox("-r 16000 -c 1 -b 16", file("bursts.wav"),
      "synth 1 whitenoise vol 0.5 pad 1 2 : synth 1.5 whitenoise vol 0.5 pad 0 1");
  ToolRun run = run_tool({"split", file("bursts.wav")});
  EXPECT_EQ(run.status, 0);
  // The first frame to touch the burst at 1000 ms starts at 980, less 200 gives 780; its end is
  // 2000 + 200. The second burst runs from 4000 to 5500 in the same way.
  EXPECT_EQ(run.out, "780 2200\n3780 5700\n");

  // Two frames of a tone in noise; their features were computed once with numpy from the recipe
  // (tests/fixtures/frontend/make_fbank_reference.py, which defines the same samples).
  write_bytes(file("short.wav"), wav_16k(tone_in_noise()));
  run = run_tool({"fbank", file("short.wav")});
  EXPECT_EQ(run.status, 0);
  std::ifstream fixture(tessoru_test::source_dir() / "tests/fixtures/frontend/fbank-tone.txt");
  std::istringstream lines(run.out);
  std::string line, expected;
  std::getline(lines, line);
  EXPECT_EQ(line, "frames 2");
  for (int t = 0; t < 2; ++t) {
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_TRUE(std::getline(fixture, expected));
    EXPECT_EQ(line.find("  "), std::string::npos);
    std::istringstream values(line), wanted(expected);
    int count = 0;
    // Stops at the shorter of the two rows, so it is the count of 80 that catches a row cut short.
    for (float v, w; values >> v && wanted >> w; ++count)
      EXPECT_NEAR(v, w, 0.02f) << "frame " << t << " filter " << count;
    EXPECT_EQ(count, 80);
  }
  EXPECT_FALSE(std::getline(lines, line));
  // Only the prefix is compared; the rest of the message is left open.
  EXPECT_EQ(run_tool({"split", file("missing.wav")}).out.substr(0, 4), "ERR ");
}

TEST_F(ToolTest, Join) {
  ToolRun run =
      run_tool({"join", "1000", "5000"}, "今日\t0\r\nは\t120\n♪\t200\n天気\t900\n\t950\n");
  EXPECT_EQ(run.status, 0);
  // は ends at 1120 + 300, as the dropped ♪ at 200 does not extend it. 天気 comes 780 ms after は and
  // opens a new utterance. The empty token at 950 adds no character but still moves the end to
  // 1950 + 300 = 2250. The CR of the first line must not reach the output.
  EXPECT_EQ(run.out, R"({"text":"今日は","char_ms":[1000,1000,1120],"start_ms":1000,"end_ms":1420})"
                     "\n"
                     R"({"text":"天気","char_ms":[1900,1900],"start_ms":1900,"end_ms":2250})"
                     "\n");
  // A space does not replace the tab, and the error names the line, counted from 1.
  EXPECT_EQ(run_tool({"join", "0", "10"}, "x 12\n").out, "ERR line 1: expected <text><TAB><ms>\n");
  EXPECT_EQ(run_tool({"join", "0"}).status, 2);
  EXPECT_EQ(run_tool({"join", "0", "-1"}).status, 2);
}

}  // namespace
}  // namespace tessoru_asr_test
