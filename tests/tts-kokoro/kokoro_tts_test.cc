// The speech engine on the tiny models of tests/fixtures/kokoro. This executable never loads the
// Japanese analyser, so it renders English and phoneme strings only.
#include "tts-kokoro/kokoro_tts.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/file_map.h"
#include "fixtures/archive_test_key.h"
#include "fixtures/kokoro_fixtures.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::kokoro_fixture;
using tessoru_test::read_echo;
using tessoru_tts_kokoro::KokoroTts;

// A path that can't be opened gives an empty vector, not an error, because the iterators of a
// failed stream are at their end from the start.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys are paths relative to the model folder, with forward slashes, and they are the names
// the loader looks up and quotes in its errors.
tessoru_assets::FileMap folder_map(const fs::path& dir) {
  tessoru_assets::FileMap files;
  for (const char* name :
       {"tokenizer.json", "voices/jf_alpha.bin", "voices/af_heart.bin", "model.onnx"}) {
    files[name] = bytes_of(dir / name);
  }
  return files;
}

// One echo engine is loaded for the whole suite and kept until the process ends, so the tests
// don't pay for a load each. They reach it through a const reference. Tests that need a different
// model load their own engine.
class KokoroEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = KokoroTts::load(kokoro_fixture("echo"));
    ASSERT_TRUE(made) << made.error();
    echo_ = new KokoroTts(std::move(*made));
  }
  static const KokoroTts& echo() { return *echo_; }
  static inline KokoroTts* echo_ = nullptr;
};

// The second argument selects English, which is why af_heart answers here. The expected values are
// read back out of the rendered samples, so this covers the path from text to audio. Speed is
// recovered from samples too, hence the tolerance.
TEST_F(KokoroEngine, EnglishSentencesReachTheModelAsTokens) {
  const auto speech = echo().try_synth_speed("Hello world", true, 1.0f);
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_EQ(speech->sample_rate, 24000u);
  const auto heard = read_echo(speech->samples, echo().vocab());
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->phonemes, "həlˈoʊ wɚld.");
  EXPECT_EQ(heard->voice, "af_heart");
  EXPECT_EQ(heard->row, static_cast<int>(heard->ids.size()));
  EXPECT_NEAR(heard->speed, 1.0, 0.0015);
}

// The style row counts the symbols that survive the vocabulary, not the characters passed in:
// "ab☃c" has four characters, the snowman is dropped, and row 3 is used. The row stops at 509,
// however long the string.
TEST_F(KokoroEngine, StyleRowFollowsTheLengthAndSpeedIsClamped) {
  const struct {
    std::string phonemes;
    float speed;
    int row;
    double heard_speed;
  } cases[] = {
      {std::string(600, 'a'), 1.0f, 509, 1.0},
      {"abcde", 1.0f, 5, 1.0},
      {"a", 1.0f, 1, 1.0},
      {"ab☃c", 1.25f, 3, 1.25},
  };
  for (const auto& c : cases) {
    const auto speech = echo().render(c.phonemes, "jf_alpha", c.speed);
    ASSERT_TRUE(speech) << speech.error();
    const auto heard = read_echo(speech->samples, echo().vocab());
    ASSERT_TRUE(heard) << c.phonemes;
    EXPECT_EQ(heard->row, c.row) << c.phonemes;
    EXPECT_EQ(heard->voice, "jf_alpha");
    EXPECT_NEAR(heard->speed, c.heard_speed, 0.0015);
  }
  // Speeds outside 0.5 to 2.0 are pulled to the nearer bound: 0.1 renders at 0.5 and 3.0 at 2.0,
  // while 0.75 passes unchanged. The first element has to spell out std::pair, since it fixes the
  // type that the other braces are converted to.
  for (const auto& [asked, rendered] : {std::pair{0.1f, 0.5}, {3.0f, 2.0}, {0.75f, 0.75}}) {
    const auto speech = echo().try_synth_speed("cat", true, asked);
    ASSERT_TRUE(speech) << speech.error();
    EXPECT_NEAR(read_echo(speech->samples, echo().vocab())->speed, rendered, 0.0015) << asked;
  }
}

// The error text tells which stage refused. Blank input is turned away before any conversion. A
// text without a clause to speak carries the "tokenizer: " prefix, and a failed conversion carries
// "model: ". Symbols that are all outside the vocabulary, or a word made only of pauses, end as
// missing phonemes.
TEST_F(KokoroEngine, RefusesWhatCannotBeSpoken) {
  const struct {
    std::string what;
    std::expected<tessoru_tts_kokoro::Speech, std::string> got;
    std::string error;
  } cases[] = {
      {"blank sentence", echo().try_synth_speed("  \t", true, 1.0f), "文本为空"},
      {"blank word", echo().try_synth_word("   ", false, 1.0f), "文本为空"},
      {"no symbol", echo().render("☃☃", "jf_alpha", 1.0f), "无有效音素"},
      {"no voice", echo().render("abc", "am_adam", 1.0f), "无音色 am_adam"},
      {"word of pauses", echo().try_synth_word(",", true, 1.0f), "无有效音素"},
      {"no clause", echo().try_synth_speed("。", false, 1.0f),
       "tokenizer: Phonemization produced no valid tokens for text: \"。\" (lang: ja)"},
      {"no analyser", echo().try_synth_speed("猫", false, 1.0f),
       "model: conversion failed (lang: ja, voice: ja): phoneme converter: Japanese analyser "
       "is not available"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error(), c.error) << c.what;
  }
  // A sentence of pauses still has symbols to say.
  EXPECT_TRUE(echo().try_synth_speed(",", true, 1.0f));
}

// Word mode drops the "!" and adds no closing full stop, so "cat!" is heard as plain kæt.
// Rendering the same phonemes directly, with the same voice and speed, gives a reference that
// differs only by the word mode's trimming and fading.
TEST_F(KokoroEngine, WordModeDropsPausesAndTrims) {
  const auto word = echo().try_synth_word("cat!", true, 1.0f);
  ASSERT_TRUE(word) << word.error();
  const auto heard = read_echo(word->samples, echo().vocab());
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->phonemes, "kæt");
  // The echo blocks are all voiced: nothing is cut, both ends fade over 8 ms.
  const auto sentence = echo().render("kæt", "af_heart", 1.0f);
  // The lengths have to agree first, otherwise comparing samples by index would say nothing about
  // the fade.
  ASSERT_EQ(word->samples.size(), sentence->samples.size());
  // At 24000 samples a second, 8 ms is 192 samples. The first sample is scaled by 1/192 and the
  // one at index 191 by 192/192, so the latter must equal the reference exactly.
  EXPECT_EQ(word->samples[0], sentence->samples[0] / 192);
  EXPECT_EQ(word->samples[191], sentence->samples[191]);
}

// These models load without complaint; the fault appears only once a waveform has been produced.
// Silence, non-finite values and an empty output each have their own message, so the three checks
// can't stand in for one another.
TEST_F(KokoroEngine, BrokenWaveformsAreDiscarded) {
  const std::pair<std::string, std::string> cases[] = {
      {"zeros", "发音合成异常:输出全静音,已丢弃"},
      {"nan", "发音合成异常:输出含 NaN/Inf(数值溢出),已丢弃"},
      {"empty", "发音合成异常:输出为空"},
  };
  for (const auto& [fixture, message] : cases) {
    auto engine = KokoroTts::load(kokoro_fixture(fixture));
    ASSERT_TRUE(engine) << engine.error();
    const auto speech = engine->try_synth_speed("cat", true, 1.0f);
    ASSERT_FALSE(speech) << fixture;
    EXPECT_EQ(speech.error(), message);
  }
}

// Four threads share one engine, and each makes 20 calls that alternate between a run that fails
// and one that succeeds. Because the thread number shifts the pattern, thread 0 fails on even
// turns and thread 1 on odd ones, so failures and successes can overlap. A failure must not spoil
// the calls beside it or after it.
TEST_F(KokoroEngine, AFailedRunLeavesTheSessionUsable) {
  auto engine = KokoroTts::load(kokoro_fixture("odd-fails"));
  ASSERT_TRUE(engine) << engine.error();
  std::vector<std::thread> threads;
  // The workers count mismatches instead of asserting, because a fatal assertion would only leave
  // the lambda it stands in. The total is judged once, after the joins.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool odd = (i + t) % 2 == 0;  // one symbol: three tokens, the run fails
        const auto speech = engine->render(odd ? "a" : "ab", "jf_alpha", 1.0f);
        // True when the outcome is the opposite of the expected one: a failing input that
        // rendered, or a good input that was refused.
        if (odd != !speech) ++wrong;
        if (odd && !speech && !speech.error().starts_with("推理: ")) ++wrong;
        if (!odd && speech && read_echo(speech->samples, engine->vocab())->phonemes != "ab")
          ++wrong;
      }
    });
  }
  // The threads hold references to the engine and the counter, so they must finish before the
  // counter is read and before either goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(KokoroLoad, ReportsWhatIsWrongWithTheFiles) {
  // The process id keeps runs that happen at the same time apart. Ids are reused, so leftovers
  // under the same name are removed first.
  const fs::path dir = fs::temp_directory_path() / ("tessoru-kokoro-" + std::to_string(getpid()));
  fs::remove_all(dir);
  // Each case damages its own full copy of the echo model. The fixture stays intact, and the
  // reported error can only come from the one file that was changed.
  const auto copy = [&](const std::string& name) {
    const fs::path to = dir / name;
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(kokoro_fixture("echo"), to, fs::copy_options::recursive);
    return to;
  };
  // Success and failure both become a string, so a load that unexpectedly succeeds shows up as
  // "loaded" in the comparison.
  const auto load_error = [](const fs::path& d) {
    auto engine = KokoroTts::load(d);
    return engine ? std::string("loaded") : engine.error();
  };

  EXPECT_EQ(load_error(dir / "absent"), "tokenizer.json: No such file or directory");
  EXPECT_EQ(load_error(kokoro_fixture("short-voice")), "音色 jf_alpha: 大小异常:522239 < 522240");
  const fs::path no_vocab = copy("no-vocab");
  // The stream is a temporary: it truncates the file, writes, and is closed at the end of this
  // statement, so the new content is on disk before the next line loads it.
  std::ofstream(no_vocab / "tokenizer.json") << R"({"model":{"merges":[]}})";
  EXPECT_EQ(load_error(no_vocab), "tokenizer.json 缺 model.vocab");
  const fs::path no_voice = copy("no-voice");
  fs::remove(no_voice / "voices" / "af_heart.bin");
  EXPECT_EQ(load_error(no_voice), "音色 af_heart: No such file or directory");
  const fs::path long_voice = copy("long-voice");
  // Three extra bytes are accepted, whereas the short voice above is refused for a single missing
  // one. The size is a lower bound, not an exact match.
  std::ofstream(long_voice / "voices" / "af_heart.bin", std::ios::app) << "xyz";
  EXPECT_EQ(load_error(long_voice), "loaded");
  const fs::path bad_model = copy("bad-model");
  std::ofstream(bad_model / "model.onnx") << "not a model";
  // Only the prefix is compared, since the rest of the message is the detail of the load failure.
  EXPECT_TRUE(load_error(bad_model).starts_with("载入 model.onnx: ")) << load_error(bad_model);

  // The memory-pattern switch only changes how the session runs.
  setenv("TESSORU_TTS_MEM_PATTERN", "0", 1);
  EXPECT_EQ(load_error(kokoro_fixture("echo")), "loaded");
  // The environment belongs to the whole process, so the switch is cleared again for the tests
  // that run later.
  unsetenv("TESSORU_TTS_MEM_PATTERN");
  fs::remove_all(dir);
}

TEST(KokoroLoad, FromTheFileMap) {
  const auto files = folder_map(kokoro_fixture("echo"));
  // Works on a fresh copy of the map, so each call lacks just the one key it names.
  const auto without = [&](const std::string& key) {
    auto copy = files;
    copy.erase(key);
    auto engine = KokoroTts::load_from_files(copy);
    return engine ? std::string("loaded") : engine.error();
  };
  EXPECT_EQ(without("tokenizer.json"), "缺 tokenizer.json");
  EXPECT_EQ(without("voices/jf_alpha.bin"), "缺 voices/jf_alpha.bin");
  EXPECT_EQ(without("model.onnx"), "缺 model.onnx");

  auto broken = files;
  // The byte 0xff can't occur in UTF-8. Inserted at index 3, it is reported as byte 3, so offsets
  // in the message count from zero.
  broken["tokenizer.json"].insert(broken["tokenizer.json"].begin() + 3, 0xff);
  EXPECT_EQ(KokoroTts::load_from_files(broken).error(), "tokenizer.json: invalid UTF-8 at byte 3");
  // The map is restored first; otherwise the damaged tokenizer could be reported in place of the
  // model.
  broken = files;
  broken["model.onnx"] = {1, 2, 3};
  EXPECT_TRUE(KokoroTts::load_from_files(broken).error().starts_with("载入 model.onnx(内存): "));
}

// Whole results are compared, samples included, so the sealed and the plain copy must render
// identically and not just sound alike. Words and sentences are both tried, at speeds other than
// 1.0.
TEST(KokoroLoad, TheSealedArchiveSpeaksLikeTheFolder) {
  const auto files =
      tessoru_assets::decrypt_model(kokoro_fixture("echo.enc"), tessoru_test::archive_test_key());
  ASSERT_TRUE(files) << files.error();
  auto sealed = KokoroTts::load_from_files(*files);
  ASSERT_TRUE(sealed) << sealed.error();
  auto folder = KokoroTts::load(kokoro_fixture("echo"));
  ASSERT_TRUE(folder) << folder.error();
  for (const char* text : {"Hello world", "the NHK"}) {
    EXPECT_EQ(sealed->try_synth_speed(text, true, 1.1f), folder->try_synth_speed(text, true, 1.1f));
    EXPECT_EQ(sealed->try_synth_word(text, true, 0.9f), folder->try_synth_word(text, true, 0.9f));
  }
}

// The threads of this process, counted from /proc.
std::size_t task_count() {
  // Linux lists each thread of the process as a directory here, so the count includes the thread
  // that asks.
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.is_directory();
  return n;
}

TEST(KokoroThreads, TheSessionRunsOnAsManyThreadsAsTheProcessHasCpus) {
  // As under `taskset -c 0,1`: the engine is loaded on a thread allowed one, then two of the CPUs
  // this test may use, and its session's pool adds that many threads less the caller.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  // Stops at two CPUs. On a machine that allows one, only the first round of the loop below runs.
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  for (std::size_t wanted = 1; wanted <= cpus.size(); ++wanted) {
    // Affinity belongs to a thread, so narrowing it on a short-lived one leaves the main thread's
    // mask alone. Threads started from it inherit the narrow mask. Joining at once keeps the
    // rounds apart, so the thread counts of one don't disturb the next.
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      EXPECT_EQ(tessoru_tts_kokoro::intra_op_threads(), static_cast<int>(wanted));
      // Taken on the new thread, so that thread is already counted and the difference is what
      // loading adds: none for one CPU, one for two. The mask must be set before the load, which
      // is when the pool gets its size.
      const std::size_t before = task_count();
      auto engine = KokoroTts::load(kokoro_fixture("echo"));
      ASSERT_TRUE(engine) << engine.error();
      EXPECT_EQ(task_count() - before, wanted - 1) << wanted << " CPUs";
      EXPECT_TRUE(engine->try_synth_speed("Hello world", true, 1.0f));
    }).join();
  }
  // With all of them the cap holds.
  EXPECT_EQ(tessoru_tts_kokoro::intra_op_threads(), std::min(CPU_COUNT(&allowed), 4));
}

}  // namespace
