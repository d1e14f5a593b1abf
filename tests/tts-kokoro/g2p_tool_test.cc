// bin/tessoru-g2p from the shell, with its own home directory.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/build_dirs.h"
#include "fixtures/mini_unidic.h"
#include "tts-kokoro/test_vocab.h"

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the shell cannot be started or the tool dies by a signal.
struct ToolRun {
  int status = -1;
  std::string out;
};

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class G2pTool : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tessoru-g2p-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  ToolRun tool(const std::vector<std::string>& args) const {
    // The developer's own dictionary and asset settings are removed and HOME points to the empty
    // directory, so the results do not depend on who runs the tests. Standard error is thrown
    // away, which leaves standard output and the exit code to check.
    std::string cmd = "env -u TESSORU_UNIDIC -u TESSOR_UNIDIC -u TESSORU_ASSETS_DIR HOME=" +
                      quote(home_.string()) + " " +
                      quote((tessoru_test::binary_dir() / "bin" / "tessoru-g2p").string());
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " 2>/dev/null";
    ToolRun run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), pipe)) > 0;)
      run.out.append(buf.data(), n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  fs::path home_;
};

// Only the numbers are read; 年 and 円 stay as written. The comma in 1,000 is taken as grouping, and
// the digits after a decimal point are read one by one, zeros included.
TEST_F(G2pTool, ReadsNumbersInKana) {
  const ToolRun run = tool({"--no-analyser", "kana", "2024年", "1,000円", "0.05"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "にせんにじゅうよん年\nせん円\nゼロてんゼロご\n");
}

TEST_F(G2pTool, VoiceLinesAndErrors) {
  // Each argument gives one output line. The line break inside the second one ends a clause and
  // not the output line, so callers can match lines to arguments.
  const ToolRun en = tool({"--no-analyser", "voice", "en", "Hi!!", "cat\r\ndog"});
  EXPECT_EQ(en.status, 0);
  EXPECT_EQ(en.out, "hɪ!\nkæt.dɑg.\n");

  // An error does not stop the run: both texts get their own ERR line, and the exit code is 1.
  const ToolRun bad = tool({"--no-analyser", "voice", "xx", "hello", "world"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out,
            "ERR phoneme converter: language \"xx\" is not supported\n"
            "ERR phoneme converter: language \"xx\" is not supported\n");

  // The empty text needs no analyser and gives an empty line, even though the text before it
  // failed.
  const ToolRun no_analyser = tool({"--no-analyser", "voice", "ja", "猫", ""});
  EXPECT_EQ(no_analyser.status, 1);
  EXPECT_EQ(no_analyser.out, "ERR phoneme converter: Japanese analyser is not available\n\n");
}

TEST_F(G2pTool, TheOtherVoicesByTheirNames) {
  const ToolRun run = tool({"--no-analyser", "voice", "fr", "les îles"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "lez ile.\n");
  // The code and the English name of a language must lead to the same voice.
  EXPECT_EQ(tool({"--no-analyser", "voice", "cmn", "你好"}).out, "ni↗ χau↓.\n");
  EXPECT_EQ(tool({"--no-analyser", "voice", "mandarin", "你好"}).out, "ni↗ χau↓.\n");
  EXPECT_EQ(tool({"--no-analyser", "voice", "german", "Wahl"}).out, "vaːl.\n");
  EXPECT_EQ(tool({"--no-analyser", "voice", "korean", "한국"}).out, "hankuk.\n");
}

TEST_F(G2pTool, JapaneseThroughTheResolvedUniDic) {
  // The one test here that reads Japanese with the analyser, so it leaves out --no-analyser and is
  // skipped where the dictionary is absent.
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
  const ToolRun run = tool({"voice", "ja", "今日は雨です。"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "kjoː wa ame desɯ.\n");
}

TEST_F(G2pTool, PhonemizesWithTheTokenizerVocabulary) {
  const fs::path tokenizer = home_ / "tokenizer.json";
  {
    // The inner block closes the stream, so the vocabulary is fully on disk before the tool reads
    // it.
    std::ofstream out(tokenizer);
    out << R"({"model":{"vocab":{"d":1,"ɑ":2,"ɡ":3,".":4," ":5}}})";
  }
  // The voice command prints a plain g for this word, while the output here has the ɡ of the
  // vocabulary. Empty text is an error in this command, unlike in voice.
  const ToolRun run = tool({"--no-analyser", "phonemize", "en", tokenizer.string(), "dog", ""});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "dɑɡ.\nERR Phonemization produced no valid tokens for text: \"\" (lang: en)\n");

  // A tokenizer file that is not there exits with 2, like an unknown or absent command, and not
  // with the 1 of a text that failed.
  EXPECT_EQ(tool({"phonemize", "en", (home_ / "missing.json").string(), "dog"}).status, 2);
  EXPECT_EQ(tool({"kanji"}).status, 2);
  EXPECT_EQ(tool({}).status, 2);
}

}  // namespace
