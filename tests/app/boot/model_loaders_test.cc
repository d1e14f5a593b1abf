// The speech engine's loader on the tiny models: the folder form, the sealed archive, and what the
// loader logs when a file is wrong.
#include "app/boot/model_loaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/boot/loader.h"
#include "assets/paths.h"
#include "fixtures/archive_test_key.h"
#include "fixtures/kokoro_fixtures.h"
#include "jmdict/dict_fixtures.h"
#include "tts-kokoro/kokoro_tts.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::kokoro_fixture;

// Runs the loader with only the real speech-engine step and answers what it logged.
std::string loader_log(const fs::path& root, tessoru::AppState& state) {
  // The other services stay as LoaderServices leaves them, so the captured text comes from the
  // speech step and the loader's own lines.
  tessoru::LoaderServices s;
  s.load_tts = tessoru::default_loader_services().load_tts;
  tessoru::LoaderInputs in;
  in.data_root = root;
  // The loader fills the same holder that the state has, which is why a test can look at
  // state.tts->filled() once this helper returns.
  in.tts_load = state.tts;
  testing::internal::CaptureStderr();
  tessoru::run_loader(in, s);
  return testing::internal::GetCapturedStderr();
}

class SpeechEngineLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A directory named after the running test keeps the tests from finding one another's files.
    // The variable is cleared so that a value inherited from the shell cannot affect the lookup.
    root_ = tessoru_test::fresh_dir(std::string("tts-load-") + info->name());
    unsetenv("TESSORU_ASSETS_DIR");
  }
  // The environment belongs to the whole process, so a value left here would steer the next test's
  // load.
  void TearDown() override { unsetenv("TESSORU_TTS_MODEL"); }
  fs::path root_;
};

TEST_F(SpeechEngineLoader, LogsWhyTheEngineStaysSilent) {
  // Nothing exists at this path and the fresh root holds no archive, so both sources are absent.
  setenv("TESSORU_TTS_MODEL", (root_ / "none").c_str(), 1);
  EXPECT_EQ(tessoru::load_kokoro_tts(root_).error(), "未找到 TTS 资产");

  // This voice file is one byte short of the required size, and that is enough to refuse the
  // engine and leave the holder empty.
  setenv("TESSORU_TTS_MODEL", kokoro_fixture("short-voice").c_str(), 1);
  tessoru::AppState state;
  const std::string log = loader_log(root_, state);
  EXPECT_NE(log.find("[tessoru] TTS 载入失败(音色 jf_alpha: 大小异常:522239 < 522240),朗读静默\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(state.tts->filled());
}

TEST_F(SpeechEngineLoader, TheFolderFormWarnsOfSmallWeightsAndLoads) {
  setenv("TESSORU_TTS_MODEL", kokoro_fixture("echo").c_str(), 1);
  tessoru::AppState state;
  const std::string log = loader_log(root_, state);
  // Small weights are a warning, not a refusal: this line and the ready line must both appear in
  // one run.
  EXPECT_NE(log.find("不像当前的 fp32 权重"), std::string::npos) << log;
  EXPECT_NE(log.find("[tessoru] TTS 已就绪(Kokoro)\n"), std::string::npos) << log;
  EXPECT_TRUE(state.tts->filled());
}

TEST_F(SpeechEngineLoader, TheSealedArchiveAnswersLikeTheFolder) {
  // A missing folder makes the loader go on to the archive installed below.
  setenv("TESSORU_TTS_MODEL", (root_ / "no-folder").c_str(), 1);
  const fs::path archive =
      tessoru_assets::archive_path("kokoro", tessoru_assets::assets_root(root_));
  // copy_file does not create parent directories, so they have to exist first.
  fs::create_directories(archive.parent_path());
  fs::copy_file(kokoro_fixture("echo.enc"), archive);
  auto sealed = tessoru::load_kokoro_tts(root_, tessoru_test::archive_test_key());
  ASSERT_TRUE(sealed) << sealed.error();
  // Not with another key.
  EXPECT_FALSE(
      tessoru::load_kokoro_tts(root_, *tessoru_assets::crypto::key_from_hex(std::string(64, '0'))));

  // The archive is still installed under root_, but the variable now names a folder that exists.
  setenv("TESSORU_TTS_MODEL", kokoro_fixture("echo").c_str(), 1);
  auto folder = tessoru::load_kokoro_tts(root_);
  ASSERT_TRUE(folder) << folder.error();
  // The two engines must agree exactly, with no tolerance, on a two-word text as well as on a
  // short one.
  for (const char* text : {"Hello world", "a cat"}) {
    EXPECT_EQ((*sealed)->try_synth_word(text, true, 1.0f),
              (*folder)->try_synth_word(text, true, 1.0f));
  }
}

}  // namespace
