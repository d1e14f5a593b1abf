// The pronunciation scorer through the command driver, with a stand-in model in the assets folder:
// the loader's log line, rescoring (a confident pick, an abstention, the diagnostic line, the
// speaking statistic) and the pitch contour; and the placeholders when the model does not load.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/digest.h"
#include "fixtures/score_fixtures.h"
#include "integration/driver.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 200 Hz tone at 16 kHz, as the page sends a recording.
std::string tone_b64(int samples = 4000) {
  std::string bytes;
  for (int i = 0; i < samples; ++i) {
    const auto v = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * 200 * i / 16000.0))));
    bytes += static_cast<char>(v & 0xff);
    bytes += static_cast<char>(v >> 8);
  }
  return tessoru_base::base64_encode(bytes);
}

struct DriverOutput {
  std::vector<std::string> lines;
  std::string err;
};

class VoiceInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tessoru_test::fresh_home(
        std::string("voice-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(home_); }

  void install(const std::string& fixture) {
    const fs::path assets = home_ / ".tessoru" / "assets" / "v1";
    fs::create_directories(assets);
    fs::copy(tessoru_test::score_fixture(fixture), assets / "jp-speech",
             fs::copy_options::recursive);
  }

  // The driver, waiting for the loader, run in the home folder so that no models/ folder nearby
  // is found, with `env_` before it; its process id is written to the file "pid".
  DriverOutput invoke(const std::vector<std::string>& args) {
    using tessoru_test::shell_quote;
    std::string cmd = "cd " + shell_quote(home_.string()) + " && echo $$ > pid" +
                      " && exec env -u TESSORU_ASSETS_DIR -u TESSORU_VOICE_MODEL " +
                      tessoru_test::loopback_services() + env_ +
                      "HOME=" + shell_quote(home_.string()) + " " +
                      shell_quote(tessoru_test::driver_path().string()) + " --wait-ready";
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " 2>" + shell_quote((home_ / "stderr").string());
    DriverOutput run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0);
    for (std::size_t at = 0; at < out.size();) {
      const auto end = out.find('\n', at);
      run.lines.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    run.err = read_file(home_ / "stderr");
    return run;
  }

  std::string log() { return read_file(home_ / ".tessoru" / "logs" / "startup.log"); }

  fs::path home_;
  std::string env_;  // further variables for the driver
};

std::string rescore_args(const std::string& audio, const std::vector<std::string>& candidates) {
  return ordered_json{{"audioB64", audio}, {"sampleRate", 16000}, {"candidates", candidates}}
      .dump();
}

std::string contour_args(const std::string& audio, const std::string& target) {
  return ordered_json{{"audioB64", audio}, {"sampleRate", 16000}, {"target", target}}.dump();
}

TEST_F(VoiceInvoke, ScoresAndDrawsWithTheLoadedModel) {
  // The stand-in spells ねこ whatever it hears; its vocabulary has a kanji, so candidates are
  // scored as written.
  install("fixed-kanji");
  const std::string audio = tone_b64();
  const std::string click = tone_b64(400);
  const auto run = invoke({"fsi_voice_rescore", rescore_args(click, {"ねこ", "いぬ"}),
                           "fsi_voice_rescore", rescore_args(click, {"ねこ", "ねこ"}), "stats",
                           R"({"lang":"ja"})", "pitch_contour", contour_args(audio, "ねこ")});
  ASSERT_EQ(run.lines.size(), 4u) << run.err;
  EXPECT_NE(log().find("[tessoru] 语音模型已载入"), std::string::npos) << log();

  const auto picked = tessoru_test::ok_json(run.lines[0]);
  EXPECT_EQ(picked["kind"], "confident");
  EXPECT_EQ(picked["picked"], 0);
  EXPECT_GE(picked["confidence"].get<double>(), 0.9);
  EXPECT_EQ(run.lines[1], R"(OK {"kind":"abstain","picked":null,"confidence":null})");
  EXPECT_NE(run.err.find("[score-jp] frames=8 gap="), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("conf=0.50 margin=0.00 picked=0\n"), std::string::npos) << run.err;
  EXPECT_NE(run.lines[2].find(R"("todaySpeak":2,)"), std::string::npos) << run.lines[2];

  const auto contour = tessoru_test::ok_json(run.lines[3]);
  ASSERT_EQ(contour.size(), 2u) << run.lines[3];
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(contour[i]["mora"], i == 0 ? "ね" : "こ");
    EXPECT_NEAR(contour[i]["f0"].get<double>(), 200.0, 2.0);
    EXPECT_EQ(contour[i]["level"], "mid");
  }
}

TEST_F(VoiceInvoke, ALongCommandLineWithAModelLoadedAndNoRuntimeTelemetry) {
  // The runtime's own telemetry, when it runs, writes mat-debug-<pid>.log into the temporary
  // folder, a device id and an event store under ~/.cache and a .ses file into the working folder,
  // and reads the command line back onto its stack (64 KB of it overflowed that stack).
  install("fixed-kanji");
  const fs::path tmp = home_ / "tmp";
  fs::create_directories(tmp);
  env_ = "ORT_DISABLE_TELEMETRY=0 TMPDIR=" + tessoru_test::shell_quote(tmp.string()) + " ";
  const std::string text(64 * 1024, 'x');
  const auto run = invoke({"ja_status", ordered_json{{"x", text}}.dump(), "fsi_voice_rescore",
                           rescore_args(tone_b64(400), {"ねこ", "いぬ"})});
  ASSERT_EQ(run.lines.size(), 2u) << run.err;
  EXPECT_TRUE(run.lines[0].starts_with(R"(OK {"state":")")) << run.lines[0];
  EXPECT_TRUE(run.lines[1].starts_with(R"(OK {"kind":"confident","picked":0,)")) << run.lines[1];
  EXPECT_NE(log().find("[tessoru] 语音模型已载入"), std::string::npos) << log();

  const std::string pid = read_file(home_ / "pid").substr(0, read_file(home_ / "pid").find('\n'));
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(fs::exists("/tmp/mat-debug-" + pid + ".log"));
  std::vector<std::string> left;
  for (const auto& dir : {tmp, home_})
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("mat-debug") || name == ".ses" || name == ".cache") left.push_back(name);
    }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(VoiceInvoke, ABrokenModelLeavesThePlaceholders) {
  install("broken-meta");
  const auto run = invoke({"fsi_voice_rescore", rescore_args(tone_b64(), {"ねこ"}), "pitch_contour",
                           contour_args(tone_b64(), "ねこ"), "stats", R"({"lang":"ja"})"});
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  const std::string line = log();
  const auto at = line.find("[tessoru] 无语音模型(meta.json: ");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_NE(line.find("),语音功能弃权", at), std::string::npos) << line;
  EXPECT_EQ(run.lines[0], R"(OK {"kind":"abstain","picked":null,"confidence":null})");
  EXPECT_EQ(run.lines[1], "OK []");
  EXPECT_NE(run.lines[2].find(R"("todaySpeak":1,)"), std::string::npos) << run.lines[2];
  EXPECT_EQ(run.err.find("[score-jp]"), std::string::npos) << run.err;
}

}  // namespace
