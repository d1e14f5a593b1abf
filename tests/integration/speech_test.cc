// Speech through the command driver: a fresh home, the echo speech model and Debian's UniDic; then
// a run without the model, answered from the speech cache alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/digest.h"
#include "fixtures/kokoro_fixtures.h"
#include "fixtures/mini_unidic.h"
#include "integration/driver.h"
#include "tts-kokoro/kokoro_tts.h"

namespace {

namespace fs = std::filesystem;

// Runs the driver twice on one home and checks that the second answer needs no model. The first
// run speaks a word with the echo model, and its audio is decoded and read back into the phonemes,
// voice and row that went in. The cache file it left is then compared byte for byte. The second
// run depends on that file, so the order of the runs matters and the home is removed last.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SpeechDriver, SpeaksAWordAndAnswersItAgainFromTheCache) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
  const fs::path home = tessoru_test::fresh_home("speech");
  const std::string word = R"({"text":"猫","lang":"ja","delivery":"word"})";
  setenv("TESSORU_TTS_MODEL", tessoru_test::kokoro_fixture("echo").c_str(), 1);
  auto run = tessoru_test::run_driver(home, {"--wait-ready", "speak", word});
  unsetenv("TESSORU_TTS_MODEL");
  ASSERT_EQ(run.exit_status, 0);
  ASSERT_FALSE(run.lines.empty());
  const auto answer = tessoru_test::ok_json(run.lines[0]);
  EXPECT_EQ(answer["sampleRate"], 24000);
  const auto pcm = tessoru_base::base64_decode(answer["audio"].get<std::string>());
  ASSERT_TRUE(pcm);
  // Two bytes make one sample, and the division drops an odd last byte. Copying with memcpy avoids
  // reading the decoded bytes through a pointer of the wrong type or alignment.
  std::vector<std::int16_t> samples(pcm->size() / 2);
  std::memcpy(samples.data(), pcm->data(), samples.size() * 2);
  auto engine = tessoru_tts_kokoro::KokoroTts::load(tessoru_test::kokoro_fixture("echo"));
  ASSERT_TRUE(engine) << engine.error();
  const auto heard = tessoru_test::read_echo(samples, engine->vocab());
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->phonemes, "neko");
  EXPECT_EQ(heard->voice, "jf_alpha");
  EXPECT_EQ(heard->row, 4);

  const fs::path file = home / ".tessoru" / "tts-cache" /
                        "dddb6fa1536137d0cdaa7ad95402d78cfb794c6af62ca688e8651654dd6e0fa4.pcm";
  // The file is a four-byte little-endian sample rate and then the raw samples: c0 5d 00 00 is
  // 0x5dc0, or 24000. The explicit length 4 is needed because a plain C string would end at the
  // first zero byte.
  EXPECT_EQ(file_bytes(file), std::string("\xc0\x5d\x00\x00", 4) + *pcm);

  // Without the model: the cached word as before, an uncached text refused.
  setenv("TESSORU_TTS_MODEL", (home / "no-model").c_str(), 1);
  run = tessoru_test::run_driver(home, {"--wait-ready", "speak", word, "speak",
                                        R"({"text":"犬","lang":"ja","delivery":"word"})"});
  unsetenv("TESSORU_TTS_MODEL");
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(tessoru_test::ok_json(run.lines[0]), answer);
  EXPECT_EQ(run.lines[1], "ERR 发音模型尚未就绪或资源缺失");
  fs::remove_all(home);
}

}  // namespace
