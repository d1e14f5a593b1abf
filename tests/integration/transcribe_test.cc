// Video transcription through the command driver: a fresh home with the stand-in recogniser in its
// assets folder, WAV files made here, the events read back from the driver's event file.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "base/unicode.h"
#include "fakes/asset_server_fake.h"
#include "fixtures/build_dirs.h"
#include "integration/driver.h"
#include "integration/fifo.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tessoru_test::shell_quote;

constexpr std::uint32_t kRate = 16000;

fs::path model_fixture(const std::string& folder) {
  return tessoru_test::binary_dir() / "fixtures" / "asr-models" / folder;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// 16-bit mono 16 kHz WAV of `total` samples: silence with uniform noise of amplitude 0.5 over
// the given sample ranges (the stand-in joiner emits on loud frames).
void write_wav(const fs::path& path, std::size_t total,
               const std::vector<std::pair<std::size_t, std::size_t>>& bursts) {
  std::vector<std::int16_t> pcm(total, 0);
  // The seed is fixed, so the same ranges give the same noise each time the tests run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-16384, 16384);
  // Ranges are in samples and leave out their end, and a range that passes the end of the file is
  // cut off there.
  for (auto [from, to] : bursts)
    for (std::size_t i = from; i < to && i < total; ++i) pcm[i] = static_cast<std::int16_t>(d(rng));
  // Both helpers copy the bytes in the machine's own order. WAV fields are little-endian, so the
  // header comes out right on a little-endian machine.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const auto data_bytes = static_cast<std::uint32_t>(total * 2);
  // The header takes 44 bytes, and the RIFF size counts all but the first 8 of them plus the data.
  // One second is 16000 samples or 32000 data bytes, which gives a RIFF size of 32036 and a file
  // of 32044 bytes.
  std::string header = "RIFF" + u32(36 + data_bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                       u32(kRate) + u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(data_bytes);
  std::ofstream out(path, std::ios::binary);
  out << header;
  out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data_bytes));
}

struct DriverOutput {
  std::vector<std::string> lines;  // standard output
  std::string err;                 // standard error
  std::vector<json> events;        // {"event", "payload"} in order
  // Remains -1 if the shell could not be started or was ended by a signal.
  int status = -1;

  // The payloads of one event name.
  std::vector<json> of(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : events)
      if (e["event"] == name) out.push_back(e["payload"]);
    return out;
  }
};

// A home with its own data root; the recogniser stand-in is copied in by `install_model`.
class TranscribeDriver : public testing::Test {
 protected:
  void SetUp() override {
    home_ = tessoru_test::fresh_home(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path data_root() const { return home_ / ".tessoru"; }

  void install_model(const std::string& folder) {
    const fs::path dest = data_root() / "assets" / "v1" / "asr-jp";
    // The recursive copy below creates the last folder but not its parents. It also refuses to
    // overwrite files, so a home takes one model.
    fs::create_directories(dest.parent_path());
    fs::copy(model_fixture(folder), dest, fs::copy_options::recursive);
  }

  // Runs the driver; `on_line` sees each line of standard output as it comes.
  DriverOutput invoke(const std::vector<std::string>& args,
                      const std::function<void(const std::string&)>& on_line = {}) {
    const fs::path events = home_ / "events.jsonl";
    const fs::path err = home_ / "stderr.txt";
    // Events of an earlier invoke in the same test must not be counted again; the standard error
    // file needs no such step, as the redirection truncates it.
    fs::remove(events);
    // The shell applies assignments from left to right and the last one wins, so env_ can replace
    // a loopback setting. Whatever a test puts in it must end with a space.
    std::string cmd = tessoru_test::loopback_services() + env_ +
                      "HOME=" + shell_quote(home_.string()) + " " +
                      shell_quote(tessoru_test::driver_path().string()) + " --events " +
                      shell_quote(events.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " 2>" + shell_quote(err.string());
    DriverOutput run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 1 << 16> buf{};
    std::string line;
    // fgets stops at a newline or a full buffer, so a line longer than the buffer arrives in
    // pieces and is joined until its newline comes. Text after the last newline is not reported as
    // a line.
    while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) {
      line += buf.data();
      if (line.empty() || line.back() != '\n') continue;
      line.pop_back();
      // Called while the driver is still running, which lets a test act between two commands.
      if (on_line) on_line(line);
      run.lines.push_back(std::move(line));
      // A moved-from string has no guaranteed content, so it is cleared before the next line is
      // gathered.
      line.clear();
    }
    // pclose waits for the child, so the error and event files are complete when they are read
    // below.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_file(err);
    std::ifstream in(events);
    for (std::string l; std::getline(in, l);) run.events.push_back(json::parse(l));
    return run;
  }

  static std::string path_arg(const fs::path& p) { return json{{"path", p.string()}}.dump(); }

  static std::string wait_for(const std::string& event, const std::vector<std::string>& phases) {
    // The driver answers such a wait with the payload of the event it took, as an OK line, or with
    // an error once the time is up.
    return json{{"event", event}, {"phase", phases}, {"timeout_s", 600}}.dump();
  }

  // A transcription of `file` waited for to its end, then asr_state.
  DriverOutput transcribe(const fs::path& file) {
    // Gives three lines when all goes well: the start, the payload of the final event, and whether
    // a run is still active. The tests index them as 0, 1 and 2.
    return invoke({"video_transcribe", path_arg(file), "@wait",
                   wait_for("asr-progress", {"done", "error"}), "asr_state"});
  }

  std::string sqlite(const std::string& query) {
    // The shell prints the columns of a row with a bar between them and a newline after each row.
    // Its errors are joined to the output, so a failed query shows up in the comparison instead of
    // looking like an empty result.
    FILE* pipe = popen(("sqlite3 " + shell_quote((data_root() / "tessoru.db").string()) + " " +
                        shell_quote(query) + " 2>&1")
                           .c_str(),
                       "r");
    std::string out;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
      out.append(buf.data(), n);
    pclose(pipe);
    return out;
  }

  fs::path home_;
  std::string env_;  // further variables for the driver, after the loopback ones
};

// The JSON of an "OK …" line, null for any other.
json ok(const std::string& line) {
  // EXPECT is used because an ASSERT cannot return from a function that gives a value; the caller
  // gets null JSON and goes on.
  EXPECT_TRUE(line.starts_with("OK ")) << line;
  return line.starts_with("OK ") ? json::parse(line.substr(3)) : json();
}

// The list keeps one entry per payload, so its positions match those of the events. A payload of
// phase "partial" without a message would appear as "<partial>". The fallback is built in every
// case, so each payload needs a phase.
std::vector<std::string> messages(const std::vector<json>& payloads) {
  std::vector<std::string> out;
  for (const auto& p : payloads)
    out.push_back(p.value("message", "<" + p["phase"].get<std::string>() + ">"));
  return out;
}

TEST_F(TranscribeDriver, TwoBurstsAreTranscribedAndCached) {
  install_model("asr-gtcrn");
  const fs::path wav = home_ / "two.wav";
  // Noise at 1 to 2 s and 6 to 7 s, with four seconds of silence between, makes two separate
  // stretches; hence the counts out of 2 and the two cues.
  write_wav(wav, 10 * kRate, {{1 * kRate, 2 * kRate}, {6 * kRate, 7 * kRate}});
  const DriverOutput run = transcribe(wav);
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  EXPECT_EQ(run.lines[0], "OK null");
  EXPECT_EQ(run.lines[2], "OK false");

  const auto progress = run.of("asr-progress");
  ASSERT_GE(progress.size(), 5u);
  const auto said = messages(progress);
  EXPECT_EQ(said[0], "准备听写模型…");
  EXPECT_EQ(said[1], "读音轨…");
  EXPECT_EQ(said[2], "降噪中…");
  EXPECT_EQ(said[3], "听写中 0/2");
  EXPECT_EQ(said[4], "听写中 1/2");
  EXPECT_EQ(said[5], "听写中 2/2");
  auto seen = [&](std::string_view prefix) {
    return std::any_of(said.begin(), said.end(),
                       [&](const auto& m) { return m.starts_with(prefix); });
  };
  EXPECT_TRUE(seen("复查补漏中 "));
  EXPECT_TRUE(seen("核对句首中 "));
  const json done = progress.back();
  EXPECT_EQ(done["phase"], "done");
  EXPECT_EQ(done["message"], "");
  EXPECT_EQ(done["quick"], false);
  ASSERT_EQ(done["cues"].size(), 2u);
  EXPECT_EQ(done["done"], 2);
  EXPECT_EQ(done["total"], 2);
  // The wait must hand over the same payload that the event file records last.
  EXPECT_EQ(ok(run.lines[1]), done);
  // Every event names the file of its run, so a page showing another video can leave it alone.
  for (const auto& p : progress) EXPECT_EQ(p["path"], wav.string()) << p;
  for (const auto& cue : done["cues"]) {
    EXPECT_TRUE(cue["speaker"].is_null());
    EXPECT_EQ(cue["char_ms"].size(),
              tessoru_base::unicode::char_count(cue["text"].get<std::string>()));
  }

  // The document is stored under the key of the file as it was, in the writer's form.
  struct stat st {};
  ASSERT_EQ(::stat(wav.c_str(), &st), 0);
  // The key joins the real path, the size in bytes and the whole seconds of the modification time,
  // so a moved, resized or touched file no longer finds its old document.
  const std::string key = tessoru_base::digest_hex("asr|" + fs::canonical(wav).string() + "|" +
                                                   std::to_string(st.st_size) + "|" +
                                                   std::to_string(st.st_mtim.tv_sec));
  // Built by hand because nlohmann's default object sorts its keys: dumping a whole cue would put
  // char_ms first, while the stored text begins with start_ms.
  std::string cues;
  for (const auto& c : done["cues"]) {
    cues += (cues.empty() ? "" : ",") + ("{\"start_ms\":" + c["start_ms"].dump()) +
            ",\"end_ms\":" + c["end_ms"].dump() + ",\"text\":" + c["text"].dump() +
            ",\"char_ms\":" + c["char_ms"].dump() + ",\"confirmed\":false}";
  }
  EXPECT_EQ(sqlite("select key, json from asr_cache"),
            key + "|{\"cues\":[" + cues + "],\"quick\":false,\"refined\":false}\n");
}

TEST_F(TranscribeDriver, OneRunAtATimeAndTheFlagClearsWhenARunFails) {
  // The model has to be fetched, and the asset server holds the manifest until this test lets it
  // go: the run is active until then.
  tessoru_fakes::AssetServerFake server;
  tessoru_fakes::ServedFile held;
  // Holding back even the headers keeps the first run busy for as long as the test likes, without
  // relying on timing.
  held.stall = tessoru_fakes::ServedFile::Stall::before_headers;
  server.serve("manifest.json", held);
  env_ = "TESSORU_ASSETS_BASE=" + server.base_url() + " ";
  const fs::path quiet = home_ / "quiet.wav";
  write_wav(quiet, 2 * kRate, {});
  const std::string refine =
      json{{"path", quiet.string()}, {"cues", json::array()}, {"fromMs", 0}}.dump();
  std::size_t seen = 0;
  const DriverOutput run = invoke(
      {"video_transcribe", path_arg(quiet), "video_transcribe", path_arg(quiet), "video_refine",
       refine, "asr_state", "@wait", wait_for("asr-progress", {"done", "error"}), "asr_state"},
      [&](const std::string&) {
        // The fourth line is the answer of asr_state, so by then both refusals and the "true" are
        // on record. Letting the manifest go any sooner could end the run early, and the later
        // commands would be accepted instead of refused.
        if (++seen == 4) server.release_stalls();
      });
  ASSERT_EQ(run.lines.size(), 6u) << run.err;
  EXPECT_EQ(run.lines[0], "OK null");
  EXPECT_EQ(run.lines[1], "ERR 已经在听了");
  EXPECT_EQ(run.lines[2], "ERR 已经在听了");
  EXPECT_EQ(run.lines[3], "OK true");
  const json end = ok(run.lines[4]);
  EXPECT_EQ(end["phase"], "error");
  EXPECT_TRUE(end["message"].get<std::string>().starts_with("听写模型没能就位:")) << end;
  EXPECT_EQ(run.lines[5], "OK false");
  // A refused refinement must not send any event of its own.
  EXPECT_TRUE(run.of("asr-refine").empty());

  // Free again: a run starts and ends.
  install_model("asr-gtcrn");
  // This is a new driver process. That the flag clears inside the failed one is shown by the last
  // asr_state above.
  const DriverOutput again = transcribe(quiet);
  ASSERT_EQ(again.lines.size(), 3u) << again.err;
  EXPECT_EQ(again.lines[0], "OK null");
  EXPECT_EQ(ok(again.lines[1])["phase"], "done");
  EXPECT_EQ(again.lines[2], "OK false");
}

TEST_F(TranscribeDriver, LongVideosTakeTheQuickMode) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "two runs over eight minutes of audio take minutes under the sanitizers; the "
                  "default build runs them";
#endif
  install_model("asr-gtcrn");
  const std::vector<std::pair<std::size_t, std::size_t>> bursts = {{10 * kRate, 11 * kRate},
                                                                   {400 * kRate, 401 * kRate}};
  const fs::path long_wav = home_ / "long.wav";
  // 7,680,000 samples at 16000 a second are exactly 480 s, and this length already takes the quick
  // mode. The second file below is one sample shorter and takes the full path, which pins the
  // limit from both sides.
  write_wav(long_wav, 7'680'000, bursts);
  DriverOutput run = transcribe(long_wav);
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  auto progress = run.of("asr-progress");
  auto said = messages(progress);
  ASSERT_GE(said.size(), 4u);
  EXPECT_EQ(said[2], "长视频 · 快速听写中…");
  EXPECT_EQ(said[3], "快速听写中 0/2");
  std::size_t partials = 0;
  for (const auto& p : progress) {
    if (p["phase"] != "partial") continue;
    ++partials;
    EXPECT_EQ(p["quick"], true);
    EXPECT_EQ(p["path"], long_wav.string());
    EXPECT_FALSE(p["cues"].empty());
  }
  // Quick mode sends its cues as they are found, here once for each of the two bursts.
  EXPECT_EQ(partials, 2u);
  EXPECT_EQ(said.back(), "");
  EXPECT_EQ(progress.back()["quick"], true);
  EXPECT_EQ(progress.back()["cues"].size(), 2u);
  // The stored document records the mode as well, so a reader can tell a quick result from a full
  // one.
  EXPECT_NE(sqlite("select json from asr_cache").find(R"(],"quick":true,"refined":false})"),
            std::string::npos);

  const fs::path short_wav = home_ / "short.wav";
  write_wav(short_wav, 7'679'999, bursts);
  run = transcribe(short_wav);
  said = messages(run.of("asr-progress"));
  ASSERT_GE(said.size(), 4u);
  EXPECT_EQ(said[2], "降噪中…");
  EXPECT_EQ(said[3], "听写中 0/2");
  EXPECT_EQ(run.of("asr-progress").back()["quick"], false);
}

TEST_F(TranscribeDriver, FailuresEndTheRunWithTheirSentence) {
  // No model and no server.
  const fs::path wav = home_ / "one.wav";
  write_wav(wav, 3 * kRate, {{kRate, 2 * kRate}});
  DriverOutput run = transcribe(wav);
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  auto progress = run.of("asr-progress");
  // The run ends before the sound track is read: one message about the model, then the error.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["message"], "准备听写模型…");
  EXPECT_EQ(progress[1]["phase"], "error");
  EXPECT_TRUE(
      progress[1]["message"].get<std::string>().starts_with("听写模型没能就位:拉 manifest("))
      << progress[1];
  // Where the model's files can be put by hand.
  EXPECT_EQ(progress[1]["model_dir"], (data_root() / "assets" / "v1" / "asr-jp").string());
  EXPECT_EQ(run.lines[2], "OK false");

  // An empty file: the decoder's sentence, and the log line.
  install_model("asr-gtcrn");
  // The extension is in capitals, yet the sentence below names it in lower case.
  const fs::path empty = home_ / "a.MP4";
  std::ofstream(empty).close();
  run = transcribe(empty);
  progress = run.of("asr-progress");
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[1]["phase"], "decode");
  const std::string sentence = "文件是空的(.mp4 · 0.0 MB)—— 多半是下载或复制还没完成。";
  // The whole object is compared, so a decoding failure must not carry the model_dir that the
  // missing model added above.
  EXPECT_EQ(progress[2], (json{{"phase", "error"},
                               {"message", sentence},
                               {"done", 0},
                               {"total", 0},
                               {"path", empty.string()}}));
  EXPECT_NE(read_file(data_root() / "logs" / "startup.log").find(" [asr] 解音轨失败:" + sentence),
            std::string::npos);
  // A failed run leaves no row behind, so a later attempt starts afresh.
  EXPECT_EQ(sqlite("select count(*) from asr_cache"), "0\n");
}

TEST_F(TranscribeDriver, AFifoIsRefusedAtOnceAndTheNextRunStarts) {
  install_model("asr-gtcrn");
  tessoru_test::FifoGuard guard;
  const fs::path fifo = home_ / "pipe.wav";
  guard.make(fifo);
  const fs::path quiet = home_ / "quiet.wav";
  write_wav(quiet, 2 * kRate, {});
  // Opening a FIFO for reading normally blocks until somebody writes to it, so the file's type has
  // to be settled first or the first wait would hang. Both files go through one process, which
  // shows that the refusal also frees the flag for the next run.
  const DriverOutput run =
      invoke({"video_transcribe", path_arg(fifo), "@wait",
              wait_for("asr-progress", {"done", "error"}), "video_transcribe", path_arg(quiet),
              "@wait", wait_for("asr-progress", {"done", "error"}), "asr_state"});
  ASSERT_EQ(run.lines.size(), 5u) << run.err;
  EXPECT_EQ(run.lines[0], "OK null");
  const json refused = ok(run.lines[1]);
  EXPECT_EQ(refused["phase"], "error");
  EXPECT_TRUE(refused["message"].get<std::string>().ends_with("pipe.wav 不是普通文件")) << refused;
  EXPECT_EQ(run.lines[2], "OK null");
  EXPECT_EQ(ok(run.lines[3])["phase"], "done");
  EXPECT_EQ(run.lines[4], "OK false");
}

TEST_F(TranscribeDriver, AnEncoderOutputOfNoBatchFailsItsRegionAndTheProcessGoesOn) {
  // The stand-in's encoder answers [0, T', D] for stretches under 4 s, and reads well on longer
  // ones. Both transcriptions run in one process, one after the other.
  install_model("asr-batch0");
  const fs::path short_burst = home_ / "short.wav";
  write_wav(short_burst, 3 * kRate, {{kRate, 2 * kRate}});
  const fs::path long_burst = home_ / "long.wav";
  // 13 * kRate / 2 is 104000 samples, or 6.5 s. The burst from 1 s to there lasts 5.5 s and is
  // above the encoder's 4 s limit, while the first file is 3 s in all and stays below it.
  write_wav(long_burst, 8 * kRate, {{kRate, 13 * kRate / 2}});
  const std::string until_end = wait_for("asr-progress", {"done", "error"});
  const DriverOutput run =
      invoke({"video_transcribe", path_arg(short_burst), "@wait", until_end, "video_transcribe",
              path_arg(long_burst), "@wait", until_end, "asr_state"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 5u) << run.err;
  EXPECT_EQ(run.lines[0], "OK null");
  const json refused = ok(run.lines[1]);
  // The failed stretch is skipped and the run still counts as done, with no cue and a line on
  // standard error.
  EXPECT_EQ(refused["phase"], "done");
  EXPECT_EQ(refused["cues"], json::array());
  EXPECT_NE(run.err.find("ms 识别失败,跳过:encoder_out 维度异常: [0, "), std::string::npos)
      << run.err;
  EXPECT_EQ(run.lines[2], "OK null");
  const json heard = ok(run.lines[3]);
  EXPECT_EQ(heard["phase"], "done");
  EXPECT_FALSE(heard["cues"].empty()) << heard;
  EXPECT_EQ(run.lines[4], "OK false");
}

TEST_F(TranscribeDriver, SilenceGivesNoCueAndNoDocument) {
  install_model("asr-gtcrn");
  const fs::path wav = home_ / "silence.wav";
  write_wav(wav, 3 * kRate, {});
  const DriverOutput run = transcribe(wav);
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  // Comparing the full list also shows that the later passes over gaps and sentence starts stay
  // quiet when nothing was heard. The empty string at the end belongs to the done event.
  EXPECT_EQ(messages(run.of("asr-progress")),
            (std::vector<std::string>{"准备听写模型…", "读音轨…", "降噪中…", "听写中 0/0", ""}));
  const json done = run.of("asr-progress").back();
  EXPECT_EQ(done["cues"], json::array());
  EXPECT_EQ(done["total"], 0);
  // A result without cues is not stored.
  EXPECT_EQ(sqlite("select count(*) from asr_cache"), "0\n");
}

TEST_F(TranscribeDriver, WithoutTheDenoiserTheRunSaysSoAndGoesOn) {
  install_model("asr");
  const fs::path wav = home_ / "one.wav";
  write_wav(wav, 3 * kRate, {{kRate, 2 * kRate}});
  const DriverOutput run = transcribe(wav);
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  EXPECT_NE(run.err.find("[asr] 没有 gtcrn_simple.onnx,本次听写不降噪(重下听写模型可获得)\n"),
            std::string::npos);
  const auto said = messages(run.of("asr-progress"));
  EXPECT_EQ(std::count(said.begin(), said.end(), "降噪中…"), 0);
  // With the denoising step left out, the count moves up to position 2, where the other full runs
  // show the denoising message.
  EXPECT_EQ(said[2], "听写中 0/1");
  EXPECT_EQ(run.of("asr-progress").back()["cues"].size(), 1u);
}

TEST_F(TranscribeDriver, RefinementListensToTheGapsOnly) {
  install_model("asr-gtcrn");
  const fs::path wav = home_ / "two.wav";
  write_wav(wav, 10 * kRate, {{1 * kRate, 2 * kRate}, {6 * kRate, 7 * kRate}});
  auto refine = [&](const json& cues) {
    return invoke({"video_refine",
                   json{{"path", wav.string()}, {"cues", cues}, {"fromMs", 0}}.dump(), "@wait",
                   wait_for("asr-refine", {"done", "error"}), "asr_state"});
  };
  DriverOutput run =
      refine(json::array({json{{"start_ms", 0}, {"end_ms", 10000}, {"text", "あ"}}}));
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  EXPECT_EQ(run.of("asr-refine"), (std::vector<json>{json{{"phase", "done"}, {"added", 0}}}));
  EXPECT_EQ(run.lines[2], "OK false");

  // The second burst lies in the gap after the only cue.
  run = refine(json::array(
      {json{{"start_ms", 800}, {"end_ms", 2200}, {"text", "ああ"}, {"char_ms", {1000, 1500}}}}));
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  const auto events = run.of("asr-refine");
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front()["phase"], "run");
  EXPECT_EQ(events.front()["done"], 0);
  // The number of tiles is read from the first event instead of being fixed here; the loop below
  // holds the later events to it.
  const auto tiles = events.front()["total"].get<int>();
  EXPECT_GT(tiles, 0);
  std::size_t found = 0;
  int done = 0;
  // Walks the events between the first and the last. Those with cues may come at any point and do
  // not count as progress, while each of the others must raise the count by exactly one.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    if (events[i]["phase"] == "cues") {
      for (const auto& c : events[i]["cues"]) {
        // The uncovered burst starts at 6000 ms, and the limit leaves a second of slack before it.
        // The burst from 1000 to 2000 ms lies under the given cue and must not be heard again.
        EXPECT_GE(c["start_ms"].get<int>(), 5000);
        ++found;
      }
      continue;
    }
    EXPECT_EQ(events[i], (json{{"phase", "run"}, {"done", ++done}, {"total", tiles}}));
  }
  EXPECT_EQ(done, tiles);
  EXPECT_GE(found, 1u);
  EXPECT_EQ(events.back(), (json{{"phase", "done"}, {"added", found}}));
  EXPECT_EQ(run.lines[2], "OK false");
  // Refinement reports its cues through events and writes nothing to the cache.
  EXPECT_EQ(sqlite("select count(*) from asr_cache"), "0\n");
}

TEST_F(TranscribeDriver, SavedStateKeepsTheCuesAsGiven) {
  const fs::path wav = home_ / "saved.wav";
  write_wav(wav, kRate, {});
  // The three cues cover char_ms as null, empty and filled, and the confirmed flag both given and
  // left out.
  const std::string cues =
      R"([{"start_ms":0,"end_ms":500,"text":"はい","char_ms":null,"confirmed":true},)"
      R"({"start_ms":600,"end_ms":900,"text":"ええ","char_ms":[]},)"
      R"({"start_ms":900,"end_ms":1000,"text":"う","char_ms":[950]}])";
  auto save = [&](const fs::path& p, const std::string& list) {
    return R"({"path":)" + json(p.string()).dump() + R"(,"cues":)" + list +
           R"(,"quick":false,"refined":true})";
  };
  // Three saves, one fit to store: an empty list for a real file, a list for a file that does not
  // exist, and a start of 4294967296, which is 2 to the power of 32 and one more than 32 unsigned
  // bits can hold.
  DriverOutput run =
      invoke({"asr_save_state", save(wav, "[]"), "asr_save_state", save(home_ / "gone.wav", cues),
              "asr_save_state", save(wav, R"([{"start_ms":4294967296,"end_ms":1,"text":"a"}])")});
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  EXPECT_EQ(run.lines[0], "OK true");
  // A single row shows that neither of the other two saves was stored. An empty list saved on
  // purpose is kept, unlike the empty result of a run.
  EXPECT_EQ(sqlite("select json from asr_cache"), R"({"cues":[],"quick":false,"refined":true})"
                                                  "\n");
  EXPECT_EQ(run.lines[1], "OK false");
  EXPECT_TRUE(run.lines[2].starts_with("ERR invalid args `cues` for command `asr_save_state`: "))
      << run.lines[2];

  run = invoke({"asr_save_state", save(wav, cues)});
  EXPECT_EQ(run.lines, (std::vector<std::string>{"OK true"}));
  // Same file, same key: the new document replaces the empty one. Null and the empty list remain
  // distinct, and a missing confirmed flag is written as false.
  EXPECT_EQ(sqlite("select json from asr_cache"),
            R"({"cues":[{"start_ms":0,"end_ms":500,"text":"はい","char_ms":null,"confirmed":true},)"
            R"({"start_ms":600,"end_ms":900,"text":"ええ","char_ms":[],"confirmed":false},)"
            R"({"start_ms":900,"end_ms":1000,"text":"う","char_ms":[950],"confirmed":false}],)"
            R"("quick":false,"refined":true})"
            "\n");
}

TEST_F(TranscribeDriver, EachWaitTakesAnEventNoEarlierWaitTook) {
  install_model("asr-gtcrn");
  const fs::path wav = home_ / "one.wav";
  write_wav(wav, 3 * kRate, {{kRate, 2 * kRate}});
  const std::string run_phase = wait_for("asr-progress", {"run"});
  // The two waits for "run" are identical, so the second must pass over the event the first took
  // and return the next one. The last wait asks again for a done event already taken, and with a
  // timeout of 0 it gives up without waiting.
  const DriverOutput run = invoke({"video_transcribe", path_arg(wav), "@wait", run_phase, "@wait",
                                   run_phase, "@wait", wait_for("asr-progress", {"done"}), "@wait",
                                   R"({"event":"asr-progress","phase":["done"],"timeout_s":0})"});
  ASSERT_EQ(run.lines.size(), 5u) << run.err;
  EXPECT_EQ(ok(run.lines[1])["message"], "降噪中…");
  EXPECT_EQ(ok(run.lines[2])["message"], "听写中 0/1");
  EXPECT_EQ(ok(run.lines[3])["phase"], "done");
  EXPECT_EQ(run.lines[4], "ERR timeout");
}

// tessoru-asr's cache subcommands: standard output and the exit status.
std::pair<std::string, int> asr_tool(const std::string& args, const std::string& input = "") {
  const fs::path in = fs::temp_directory_path() / ("tessoru-asr-in-" + std::to_string(::getpid()));
  // popen connects one direction only, so the input goes through a file. The temporary stream
  // closes at the end of this statement, which puts the content on disk before the tool starts.
  std::ofstream(in, std::ios::binary) << input;
  const std::string tool = (tessoru_test::binary_dir() / "bin" / "tessoru-asr").string();
  // args goes to the shell as it is, so callers quote their own paths.
  FILE* pipe =
      popen((shell_quote(tool) + " " + args + " <" + shell_quote(in.string())).c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
    out.append(buf.data(), n);
  const int status = pclose(pipe);
  fs::remove(in);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(TranscribeDriver, TheCacheToolGivesKeysAndDocuments) {
  const fs::path wav = home_ / "keyed.wav";
  write_wav(wav, kRate, {});
  // Fixed times make the key predictable. With the 44-byte header and 16000 samples of two bytes,
  // the size in the key is 32044.
  utimbuf times{1'700'000'000, 1'700'000'000};
  ASSERT_EQ(::utime(wav.c_str(), &times), 0);
  const std::string expected =
      tessoru_base::digest_hex("asr|" + fs::canonical(wav).string() + "|32044|1700000000");
  EXPECT_EQ(asr_tool("cache-key " + shell_quote(wav.string())), std::pair(expected + "\n", 0));
  // One second later is enough to change the key, as its time counts whole seconds.
  times.modtime += 1;  // touched
  ASSERT_EQ(::utime(wav.c_str(), &times), 0);
  const auto touched = asr_tool("cache-key " + shell_quote(wav.string()));
  EXPECT_NE(touched.first, expected + "\n");
  // 64 hex digits and the newline.
  EXPECT_EQ(touched.first.size(), 65u);
  EXPECT_EQ(asr_tool("cache-key " + shell_quote((home_ / "gone.wav").string())),
            std::pair(std::string("none\n"), 0));

  // The tool rewrites a document in the stored form: the unknown field goes, the keys take their
  // fixed order, and the missing fields get null or false.
  EXPECT_EQ(asr_tool("cache-doc", R"({"later":1,"cues":[{"text":"a","end_ms":2,"start_ms":1}]})"),
            std::pair(std::string(R"({"cues":[{"start_ms":1,"end_ms":2,"text":"a","char_ms":null,)"
                                  R"("confirmed":false}],"quick":false,"refined":false})"
                                  "\n"),
                      0));
  // A cue without text is refused with exit status 1, whereas a missing file above is an ordinary
  // answer with status 0.
  const auto broken = asr_tool("cache-doc", R"({"cues":[{"start_ms":1,"end_ms":2}]})");
  EXPECT_EQ(broken.second, 1);
  EXPECT_TRUE(broken.first.starts_with("ERR ")) << broken.first;
}

}  // namespace
