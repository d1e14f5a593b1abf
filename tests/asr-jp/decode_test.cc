#include "asr-jp/decode.h"

#include "asr-jp/media_audio.h"
#include "base/lazy_library.h"
#include "fixtures/peak_growth.h"
#include "media_fixtures.h"

extern "C" {
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
#include <libswresample/version_major.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tessoru_asr_jp::decode {
namespace {

using tessoru_asr_test::ffmpeg;
using tessoru_asr_test::ScratchDir;
using tessoru_asr_test::sox;

const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1";
const std::string kVideo = "-f lavfi -i testsrc=size=32x32:rate=5:duration=1";

float rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / x.size()));
}

int sign_changes(std::span<const float> x) {
  int count = 0;
  for (std::size_t i = 1; i < x.size(); ++i) count += (x[i - 1] < 0) != (x[i] < 0);
  return count;
}

// The peak growth of `work` within `limit_mib` MiB more address space. FFmpeg's libraries, opened
// on the first decode, are loaded beforehand: they are not the work's.
long peak_growth_kib(const std::function<bool()>& work, long limit_mib) {
  (void)decode_to_16k_mono("/dev/null");
  return tessoru_test::peak_growth_kib(work, limit_mib);
}

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

class DecodeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new ScratchDir("asr-decode"); }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path file(const std::string& name) { return *dir_ / name; }

  // One ffmpeg run writing every case's file from the same inputs (ffmpeg's start-up is most of
  // its time on such small files).
  template <class Case>
  static void make_all(const std::string& inputs, const std::vector<Case>& cases) {
    std::string outputs;
    for (const auto& c : cases)
      outputs += " " + c.options + " " + tessoru_asr_test::quote(file(c.name).string());
    ASSERT_TRUE(
        tessoru_asr_test::run_quiet("ffmpeg -nostdin -loglevel error -y " + inputs + outputs));
  }

  static inline ScratchDir* dir_ = nullptr;
};

TEST_F(DecodeTest, EverySupportedContainerAndCodec) {
  struct Case {
    std::string name, options;
  };
  const std::vector<Case> cases = {
      {"aac.m4a", "-map 0 -c:a aac"},
      {"video-first.mp4", "-map 1 -map 0 -c:v mpeg4 -c:a aac"},
      {"adts.aac", "-map 0 -c:a aac -f adts"},
      {"plain.mp3", "-map 0 -c:a libmp3lame"},
      {"vorbis.ogg", "-map 0 -c:a libvorbis"},
      {"vorbis.webm", "-map 0 -c:a libvorbis"},
      {"flac.mka", "-map 0 -c:a flac"},
      {"plain.flac", "-map 0 -c:a flac"},
      {"s24.wav", "-map 0 -c:a pcm_s24le"},
      {"u8.wav", "-map 0 -c:a pcm_u8"},
      {"stereo-float.wav", "-map 0 -af 'pan=stereo|c0=c0|c1=c0' -c:a pcm_f32le"},
  };
  make_all(kTone + " " + kVideo, cases);
  for (const auto& c : cases) {
    auto samples = decode_to_16k_mono(file(c.name));
    ASSERT_TRUE(samples.has_value()) << c.name << ": " << samples.error();
    // One second, give or take the codec's priming and padding.
    EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 1100.0) << c.name;
    // A sine of amplitude 1/8 (the lavfi source's default), not noise or silence.
    EXPECT_NEAR(rms(*samples), 0.125f / std::sqrt(2.0f), 0.01f) << c.name;
  }
}

TEST_F(DecodeTest, MonoAt16kHzComesBackUnchanged) {
  // 16-bit PCM reads as value / 32768, 32-bit float as it is.
  sox("-r 16000 -c 1 -b 16", file("mono16.wav"), "synth 0.7 whitenoise vol 0.6");
  ASSERT_TRUE(tessoru_asr_test::run_quiet("sox " + file("mono16.wav").string() + " -t raw " +
                                          file("mono16.raw").string()));
  std::ifstream raw(file("mono16.raw"), std::ios::binary);
  std::vector<float> expected;
  for (std::int16_t v; raw.read(reinterpret_cast<char*>(&v), 2);) expected.push_back(v / 32768.0f);
  auto got = decode_to_16k_mono(file("mono16.wav"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, expected);

  ffmpeg("-i " + file("mono16.wav").string() + " -c:a pcm_f32le", file("mono16f.wav"));
  ffmpeg("-i " + file("mono16f.wav").string() + " -f f32le", file("mono16f.raw"));
  got = decode_to_16k_mono(file("mono16f.wav"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, tessoru_asr_test::read_floats(file("mono16f.raw")));
}

TEST_F(DecodeTest, OppositeChannelsCancel) {
  ffmpeg(
      "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|-0.5*sin(440*2*PI*t)':s=44100:d=1 -c:a pcm_s16le",
      file("opposite.wav"));
  auto got = decode_to_16k_mono(file("opposite.wav"));
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->size(), 16000u);
  for (float v : *got) ASSERT_EQ(v, 0.0f);
}

TEST_F(DecodeTest, LayoutAndRateMayChangeMidway) {
  // Concatenated MP3 files: a mono one at 22.05 kHz, then a stereo one at 44.1 kHz. Each stretch
  // is mixed with its own channels and resampled from its own rate.
  const std::string plain = " -c:a libmp3lame -write_xing 0 -id3v2_version 0";
  ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 -ac 1" + plain,
         file("mono.mp3"));
  ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=44100:duration=2 -ac 2" + plain,
         file("stereo.mp3"));
  {
    std::ofstream both(file("both.mp3"), std::ios::binary);
    both << std::ifstream(file("mono.mp3"), std::ios::binary).rdbuf()
         << std::ifstream(file("stereo.mp3"), std::ios::binary).rdbuf();
  }
  auto mono = decode_to_16k_mono(file("mono.mp3"));
  auto stereo = decode_to_16k_mono(file("stereo.mp3"));
  auto both = decode_to_16k_mono(file("both.mp3"));
  ASSERT_TRUE(mono.has_value()) << mono.error();
  ASSERT_TRUE(stereo.has_value()) << stereo.error();
  ASSERT_TRUE(both.has_value()) << both.error();
  // FFmpeg yields one MP3 frame (1152 samples, 418 at 16 kHz) more from the second file when it
  // follows another than when it is alone.
  EXPECT_NEAR(static_cast<double>(both->size()), static_cast<double>(mono->size() + stereo->size()),
              420.0);
  // Timed at the right rate: 300 Hz (600 sign changes a second) in both stretches.
  EXPECT_NEAR(sign_changes(std::span(*both).subspan(1000, 12800)), 480, 4);
  EXPECT_NEAR(sign_changes(std::span(*both).subspan(20000, 16000)), 600, 4);
}

TEST_F(DecodeTest, ChunkLengthsBeyondTheFileAskForNoMemory) {
  // 996 bytes: a WAV header whose LIST chunk claims 3.6 GB, its INFO entry 200 MB.
  std::string wav = "RIFF" + le32(988) + "WAVE" + "fmt " + le32(16);
  wav += std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
         std::string("\x02\x00\x10\x00", 4);
  wav += "LIST" + le32(3'600'000'000u) + "INFO" + "INAM" + le32(200'000'000);
  wav.resize(996, 'a');
  tessoru_asr_test::write_bytes(file("claims.wav"), wav);
  const auto refused = [&] { return !decode_to_16k_mono(file("claims.wav")).has_value(); };
  // It answers (there are no samples) within 64 MiB more address space ...
  EXPECT_GE(peak_growth_kib(refused, 64), 0);
  // ... and, given room, takes no more than a few MiB of it.
  const long growth = peak_growth_kib(refused, 1024);
  EXPECT_GE(growth, 0);
  EXPECT_LT(growth, 16 * 1024);
}

TEST_F(DecodeTest, DamagedFramesAreSkippedWhateverTheDecoderCallsThem) {
  struct Case {
    std::string name, format;
    std::vector<double> places;  // where five bytes are changed, as parts of the file's size
  };
  // Places where the AAC decoder reports the damage as EPERM or as a number of its own rather
  // than as malformed data.
  for (const auto& c : std::vector<Case>{{"adts.aac", "adts", {0.10, 0.17, 0.22, 0.54, 0.84}},
                                         {"aac.m4a", "mp4", {0.10, 0.42, 0.57}}}) {
    ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -c:a aac -b:a 96k -f " +
               c.format,
           file(c.name));
    std::ifstream in(file(c.name), std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const double at : c.places) {
      std::string damaged = whole;
      const auto base = static_cast<std::size_t>(at * static_cast<double>(whole.size()));
      for (std::size_t i = 0; i < 5; ++i) damaged[base + i * 3] ^= static_cast<char>(0x5a + i);
      tessoru_asr_test::write_bytes(file("damaged-" + c.name), damaged);
      const auto got = decode_to_16k_mono(file("damaged-" + c.name));
      ASSERT_TRUE(got.has_value()) << c.name << " " << at << ": " << got.error();
      EXPECT_GT(got->size(), 16000u * 95 / 10) << c.name << " " << at;  // at most 0.5 s lost
    }
  }
}

TEST_F(DecodeTest, ALongTrackGrowsWithoutCopies) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed blocks in its quarantine and pads every block, so the peak of a
  // process says nothing about copies there.
  GTEST_SKIP() << "peak memory is not the program's own under the address sanitizer";
#endif
  // Half an hour of silence: a tiny file whose size says little about its length.
  ffmpeg("-f lavfi -i anullsrc=r=16000:cl=mono -t 1800 -c:a flac", file("silence.flac"));
  const long samples_kib = 1800L * 16000 * 4 / 1024;
  const long growth = peak_growth_kib(
      [&] {
        const auto got = decode_to_16k_mono(file("silence.flac"));
        return got.has_value() && got->size() == 1800u * 16000;
      },
      4096);
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, samples_kib * 13 / 10) << "samples take " << samples_kib << " KiB";
}

TEST_F(DecodeTest, TruncatedStreamYieldsTheAudioUpToTheDamage) {
  ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -c:a aac -f adts",
         file("long.aac"));
  const auto size = std::filesystem::file_size(file("long.aac"));
  std::filesystem::copy_file(file("long.aac"), file("cut.aac"));
  std::filesystem::resize_file(file("cut.aac"), size / 2 + 17);  // mid-frame
  auto got = decode_to_16k_mono(file("cut.aac"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_NEAR(static_cast<double>(got->size()), 32000.0, 2000.0);
}

TEST_F(DecodeTest, RefusedFilesSayWhy) {
  const std::string advice(kAdvice);
  const std::string codec =
      "音轨编码不支持(常见是 Opus —— YouTube 的 WebM 默认就是它)。用 MP4 / AAC 的版本再试,"
      "或者自己配一份字幕文件。";
  struct Case {
    std::string name, options, message_start;
  };
  // FFmpeg reads all of these containers; only those offered are opened.
  const std::vector<Case> cases = {
      {"x.flv", "-map 0 -c:a libmp3lame", "FLV 格式听写读不了(.flv · "},
      {"x.avi", "-map 0 -c:a libmp3lame", "AVI 格式听写读不了(.avi · "},
      {"x.ts", "-map 0 -c:a aac", "MPEG-TS(.ts / .m2ts) 格式听写读不了(.ts · "},
      {"x.mpg", "-map 0 -c:a mp2 -f mpeg", "MPEG-PS(.mpg / .vob) 格式听写读不了(.mpg · "},
      {"x.wma", "-map 0 -c:a wmav2 -f asf", "WMV / ASF 格式听写读不了(.wma · "},
      {"opus.webm", "-map 0 -c:a libopus", codec},
      {"opus.ogg", "-map 0 -c:a libopus", codec},
      {"alac.m4a", "-map 0 -c:a alac", codec},
      {"silent-video.mp4", "-map 1 -c:v mpeg4", "这个文件里没有音轨"},
      {"empty.wav", "-map 0 -t 0 -c:a pcm_s16le", "一个包都没解出来"},
  };
  make_all(kTone + " " + kVideo, cases);
  for (const auto& c : cases) {
    auto got = decode_to_16k_mono(file(c.name));
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().substr(0, c.message_start.size()), c.message_start) << got.error();
  }
}

// A 16-bit mono PCM WAV file of `samples` zero samples at `rate`.
std::string wav(std::uint32_t rate, std::uint32_t samples) {
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  auto u16 = [&](std::uint16_t v) {
    out += static_cast<char>(v), out += static_cast<char>(v >> 8);
  };
  out += "RIFF";
  u32(36 + 2 * samples);
  out += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(2 * rate), u16(2), u16(16);
  out += "data";
  u32(2 * samples);
  out.append(2 * samples, '\0');
  return out;
}

TEST_F(DecodeTest, AbsurdRatesAreMalformed) {
  // Resampled, a few bytes at 1 Hz or a billion would ask for unbounded memory.
  for (std::uint32_t rate : {999u, 384001u, 1'040'195'392u}) {
    tessoru_asr_test::write_bytes(file("rate.wav"), wav(rate, 4000));
    auto got = decode_to_16k_mono(file("rate.wav"));
    ASSERT_FALSE(got.has_value()) << rate;
    EXPECT_EQ(got.error(), "一个包都没解出来") << rate;
  }
  for (std::uint32_t rate : {1000u, 384000u}) {
    tessoru_asr_test::write_bytes(file("rate.wav"), wav(rate, 4000));
    auto got = decode_to_16k_mono(file("rate.wav"));
    ASSERT_TRUE(got.has_value()) << rate << ": " << got.error();
    EXPECT_EQ(got->size(), 4000u * 16000 / rate) << rate;
  }
}

// FFmpeg is opened on the first decode; a library that is missing, or is not the one expected,
// makes decoding fail with a message naming it, and nothing else.
TEST_F(DecodeTest, AMissingFfmpegLibraryIsADecodeFailureNamingIt) {
  sox("-r 16000 -c 1 -b 16", file("ok.wav"), "synth 0.2 sine 300");
  const std::string format = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
  const std::string resample = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
  struct Case {
    std::string soname, replacement, message_start, message_has;
  };
  const std::vector<Case> cases = {
      {format, "libtessoru-missing.so.0", "解码失败:cannot load " + format + ": ",
       "libtessoru-missing.so.0"},
      // A library without the functions: the first one looked up is named.
      {resample, "libz.so.1", "解码失败:cannot load " + resample + ": ", "swr_free"},
  };
  for (const auto& c : cases) {
    tessoru_base::lazy::replace_soname_for_tests(c.soname, c.replacement);
    reload_ffmpeg_for_tests();
    auto got = decode_to_16k_mono(file("ok.wav"));
    tessoru_base::lazy::replace_soname_for_tests(c.soname, "");
    reload_ffmpeg_for_tests();
    ASSERT_FALSE(got.has_value()) << c.soname;
    EXPECT_EQ(got.error().substr(0, c.message_start.size()), c.message_start) << got.error();
    EXPECT_NE(got.error().find(c.message_has), std::string::npos) << got.error();
    // With the library back, the same file decodes.
    auto again = decode_to_16k_mono(file("ok.wav"));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->size(), 3200u);
  }
}

TEST_F(DecodeTest, PathsAreFilesOnly) {
  // A name that FFmpeg would take for a protocol is opened as the file it names.
  sox("-r 16000 -c 1 -b 16", file("pipe:0.wav"), "synth 0.1 sine 300");
  auto got = decode_to_16k_mono(file("pipe:0.wav"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->size(), 1600u);

  got = decode_to_16k_mono(file("missing.mp4"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "打不开 " + file("missing.mp4").string() + ": No such file or directory");
  got = decode_to_16k_mono(dir_->path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "打不开 " + dir_->path().string() + ": Is a directory");
}

}  // namespace
}  // namespace tessoru_asr_jp::decode
