// tessoru-asr's recogniser and denoiser commands on real files and the stand-in models.

#include "media_fixtures.h"
#include "models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace tessoru_asr_test {
namespace {

using nlohmann::json;

// One JSON value per output line. A line that is not JSON, such as an ERR message, makes parse
// throw and the test fail, so callers check the status first.
std::vector<json> json_lines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// One recording serves every test in the suite, so tests must only read it. Outputs go into the
// same folder under other names, and the folder is deleted at the end.
class ModelToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("asr-model-tool");
    // Noise at 1–2 s and 4–5 s of 7 s.
    sox("-r 16000 -c 1 -b 16", *dir_ / "bursts.wav",
        "synth 1 whitenoise vol 0.5 pad 1 2 : synth 1 whitenoise vol 0.5 pad 0 2");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string file(const std::string& name) { return (*dir_ / name).string(); }
  static std::string model(const std::string& folder) { return model_dir(folder).string(); }

  static inline ScratchDir* dir_ = nullptr;
};

TEST_F(ModelToolTest, Recognise) {
  const ToolRun run = run_tool({"recognise", "--model", model("asr"), file("bursts.wav")});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  const json& d = lines[0];
  // (112000 − 400) / 160 + 1 = 698, and 698 / 4 rounded up is 175. One step is therefore 40 ms.
  EXPECT_EQ(d["frames"], 175);  // 698 feature frames, every fourth
  ASSERT_EQ(d["tokens"].size(), d["timestamps"].size());
  // Two seconds of noise span about 50 steps of 40 ms; 40 leaves room at the edges.
  ASSERT_GE(d["tokens"].size(), 40u);
  for (const auto& t : d["timestamps"]) {
    // Times are in seconds; 50 ms of slack is a little more than one step.
    const double s = t.get<double>();
    EXPECT_TRUE((s >= 0.95 && s < 2.05) || (s >= 3.95 && s < 5.05)) << s;
  }
  // Errors are printed on standard output after ERR, where the results would otherwise be.
  EXPECT_EQ(run_tool({"recognise", "--model", model("gtcrn-pass"), file("bursts.wav")}).out,
            "ERR tokens.txt: No such file or directory\n");
  EXPECT_EQ(run_tool({"recognise", "--model", model("asr"), file("missing.wav")}).out.substr(0, 4),
            "ERR ");
  // Leaving out --model is a usage error with status 2, unlike the status 1 of a failed run.
  EXPECT_EQ(run_tool({"recognise", file("bursts.wav")}).status, 2);
  // Without the runtime no session can be set up.
  const ToolRun no_runtime = run_tool({"recognise", "--model", model("asr"), file("bursts.wav")},
                                      "", "ORT_DYLIB_PATH=/nonexistent/libonnxruntime.so");
  EXPECT_TRUE(no_runtime.out.starts_with("ERR session builder: ")) << no_runtime.out;
}

TEST_F(ModelToolTest, Denoise) {
  ToolRun run = run_tool(
      {"denoise", "--model", model("gtcrn-pass"), file("bursts.wav"), "--out", file("clean.raw")});
  // The count of samples written equals the input's: denoising keeps the length.
  EXPECT_EQ(run.out, "OK 112000\n");
  const auto clean = read_floats(file("clean.raw"));
  // The reference is the tool's own decoding of the same file, so only the denoiser can make a
  // difference.
  ASSERT_EQ(run_tool({"decode", file("bursts.wav"), "--out", file("raw.raw")}).status, 0);
  const auto raw = read_floats(file("raw.raw"));
  ASSERT_EQ(clean.size(), raw.size());
  // The last of 436 frames ends at 435 · 256 + 512 = 111872. Its second half has no overlapping
  // frame and is faded, but it lies in the silence after the second burst, so the tolerance still
  // holds.
  for (std::size_t i = 256; i < 111872; ++i) ASSERT_NEAR(clean[i], raw[i], 1e-4f) << i;

  run = run_tool(
      {"denoise", "--model", model("gtcrn-no-type"), file("bursts.wav"), "--out", file("x.raw")});
  EXPECT_EQ(run.out, "ERR gtcrn 元数据 model_type=,期望 gtcrn\n");
  EXPECT_EQ(run.status, 1);
  run = run_tool(
      {"denoise", "--model", model("gtcrn-pass"), file("bursts.wav"), "--out", file("x.raw")}, "",
      "ORT_DYLIB_PATH=/nonexistent/libonnxruntime.so");
  EXPECT_TRUE(run.out.starts_with("ERR session builder: ")) << run.out;
}

TEST_F(ModelToolTest, TranscribeFindsBothBursts) {
  struct Case {
    const char* folder;
    bool quick;
    std::string progress;
  };
  // Progress counts the two speech regions, starting from 0. The extra pass over sentence starts
  // is expected only with the denoiser's folder and without --quick; quick runs report a partial
  // result before each region is counted.
  const std::string plain = "听写 0/2\n听写 1/2\n听写 2/2\n";
  const std::vector<Case> cases = {
      {"asr", false, plain},
      {"asr-gtcrn", false, plain + "核对句首 1/2\n核对句首 2/2\n"},
      {"asr", true, "快速听写 0/2\npartial 1\n快速听写 1/2\npartial 1\n快速听写 2/2\n"},
      {"asr-gtcrn", true, "快速听写 0/2\npartial 1\n快速听写 1/2\npartial 1\n快速听写 2/2\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"transcribe", "--model", model(c.folder)};
    if (c.quick) args.push_back("--quick");
    args.push_back(file("bursts.wav"));
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << run.out;
    // Standard error is compared whole, so the order of the lines matters too.
    EXPECT_EQ(run.err, c.progress) << c.folder << (c.quick ? " quick" : "");
    const auto lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << c.folder << (c.quick ? " quick" : "");
    for (std::size_t k = 0; k < 2; ++k) {
      const std::uint32_t burst = k == 0 ? 1000 : 4000;
      EXPECT_NEAR(lines[k]["start_ms"].get<double>(), burst, 60.0);
      // The utterance ends with its region: the burst and 200 ms of padding.
      EXPECT_NEAR(lines[k]["end_ms"].get<double>(), burst + 1000 + 200, 60.0);
      // One time per character: the recognised characters take three bytes each in UTF-8.
      EXPECT_EQ(lines[k]["char_ms"].size(), lines[k]["text"].get<std::string>().size() / 3);
    }
  }
}

TEST_F(ModelToolTest, RefineListensToTheGaps) {
  // The draft holds the first burst only; the second lies in a gap of 3 s or more.
  const std::string cues =
      R"([{"start_ms":950,"end_ms":2300,"text":"ああ","char_ms":null,"confirmed":true}])";
  // Of the 7 s, the cue leaves 0–950 ms, which is too short, and 2300–7000 ms, which is long
  // enough. That is why progress counts a single gap.
  ToolRun run =
      run_tool({"refine", "--model", model("asr"), "--from", "0", file("bursts.wav")}, cues);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "0/1\n1/1\n");
  // Only the new utterance is printed; the cue passed in is not repeated.
  auto lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]["start_ms"].get<double>(), 4000, 60.0);

  // A cue without its end is refused before any listening, and the message names the field.
  run = run_tool({"refine", "--model", model("asr"), "--from", "0", file("bursts.wav")},
                 R"([{"start_ms":950,"text":"ああ"}])");
  EXPECT_EQ(run.out, "ERR cues: missing field `end_ms` at line 1 column 2\n");
  // --from is required: without it the tool stops with the usage status.
  EXPECT_EQ(run_tool({"refine", "--model", model("asr"), file("bursts.wav")}).status, 2);
}

}  // namespace
}  // namespace tessoru_asr_test
