// bin/tessoru-text on files made in a shell with printf and iconv.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/build_dirs.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the shell could not be started or did not exit normally, so it cannot
// be mistaken for an exit code.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Gives each test an empty folder of its own. The process id and test name in the path keep tests
// that run at the same time apart.
class TessoruText : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tessoru-text-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a shell command in the test's folder, with $T the tool; standard error is dropped.
  ShellRun sh(const std::string& command) {
    // The braces make one group of the command, so the redirection covers all its parts and the
    // group's status is that of the last part run. The && chain skips it if the folder cannot be
    // entered.
    const std::string full = "cd '" + dir_.string() + "' && T='" +
                             tessoru_test::binary_dir().string() + "/bin/tessoru-text' && { " +
                             command + "; } 2>/dev/null";
    ShellRun run;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
    // The output is read to its end first; pclose then waits for the shell and gives its wait
    // status, which still has to be unpacked.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(TessoruText, CuesOfSrtAndAss) {
  // The doubled backslashes reach printf as octal escapes: 357 273 277 is the UTF-8 byte order
  // mark, and 12 after it is the cue number. The two text lines are joined with a space.
  EXPECT_EQ(sh("printf '\\357\\273\\27712\\r\\n00:00:01,000 --> 00:00:02,500\\r\\nHello\\r\\n"
               "world\\r\\n' > a.srt && $T cues a.srt")
                .out,
            "[{\"start_ms\":1000,\"end_ms\":2500,\"text\":\"Hello world\",\"speaker\":null}]\n");
  // The text starts after the ninth comma of the Dialogue line, so the comma within it is kept.
  // Times have hundredths here: 2.50 becomes 2500 ms.
  EXPECT_EQ(sh("printf '[Events]\\nDialogue: 0,0:00:01.00,0:00:02.50,Default,花子,0,0,0,,"
               "こんにちは,元気?\\n' > a.ass && $T cues a.ass")
                .out,
            "[{\"start_ms\":1000,\"end_ms\":2500,\"text\":\"こんにちは,元気?\","
            "\"speaker\":\"花子\"}]\n");
}

TEST_F(TessoruText, Translations) {
  // Both cues hold a Japanese and a Chinese line, so one file alone yields the "tr" fields.
  EXPECT_EQ(sh("printf '1\\n00:00:01,000 --> 00:00:03,000\\n行くぞ\\n走吧\\n\\n"
               "2\\n00:00:04,000 --> 00:00:05,000\\nはい\\n好\\n' > b.srt && $T cues b.srt")
                .out,
            "[{\"start_ms\":1000,\"end_ms\":3000,\"text\":\"行くぞ\",\"speaker\":null,"
            "\"tr\":\"走吧\"},{\"start_ms\":4000,\"end_ms\":5000,\"text\":\"はい\","
            "\"speaker\":null,\"tr\":\"好\"}]\n");

  // Cues of 2 s against translations overlapping by 75 %, 50 %, inside, and two halves.
  const ShellRun run = sh(
      "printf '00:00:01,000 --> 00:00:03,000\\nいち\\n\\n00:00:11,000 --> 00:00:13,000\\nに\\n\\n"
      "00:00:21,000 --> 00:00:23,000\\nさん\\n\\n00:00:31,000 --> 00:00:33,000\\nよん\\n' > ja.srt"
      " && printf '00:00:01,500 --> 00:00:03,500\\n一\\n\\n00:00:12,000 --> 00:00:14,000\\n二\\n\\n"
      "00:00:21,500 --> 00:00:21,800\\n三\\n\\n00:00:31,000 --> 00:00:32,000\\n四\\n\\n"
      "00:00:32,000 --> 00:00:33,000\\n五\\n' > zh.srt && $T cues ja.srt zh.srt");
  // The second pair shares only 12,000 to 13,000 ms, and its cue has no "tr" key at all, whereas a
  // missing speaker is written as null.
  EXPECT_EQ(
      run.out,
      "[{\"start_ms\":1000,\"end_ms\":3000,\"text\":\"いち\",\"speaker\":null,\"tr\":\"一\"},"
      "{\"start_ms\":11000,\"end_ms\":13000,\"text\":\"に\",\"speaker\":null},"
      "{\"start_ms\":21000,\"end_ms\":23000,\"text\":\"さん\",\"speaker\":null,\"tr\":\"三\"},"
      "{\"start_ms\":31000,\"end_ms\":33000,\"text\":\"よん\",\"speaker\":null,"
      "\"tr\":\"四 五\"}]\n");
}

TEST_F(TessoruText, Decoding) {
  // These bytes carry no mark and are not valid UTF-8, which is what leads to Shift_JIS. The
  // decoded text is printed without an added newline.
  EXPECT_EQ(sh("printf '日本語' | iconv -t SHIFT_JIS > s.txt && $T decode s.txt").out, "日本語");
  // Octal 377 376 is FF FE, the little-endian mark. It is written separately because iconv adds
  // none when the byte order is named.
  EXPECT_EQ(sh("{ printf '\\377\\376'; printf '日本語' | iconv -t UTF-16LE; } > le.txt && "
               "$T decode le.txt")
                .out,
            "日本語");
  EXPECT_EQ(sh("{ printf '\\376\\377'; printf '日本語' | iconv -t UTF-16BE; } > be.txt && "
               "$T decode be.txt")
                .out,
            "日本語");
  EXPECT_EQ(sh("printf '\\357\\273\\277日\\377本' > m.txt && $T decode m.txt").out, "日\uFFFD本");
  // The same bytes without the mark are read as Shift_JIS.
  EXPECT_EQ(sh("printf '日\\377本' > n.txt && $T decode n.txt").out, "譌･\uFFFD譛ｬ");
}

TEST_F(TessoruText, Sentences) {
  // Offsets count code points from the start of the file. The emoji is one, so the second sentence
  // starts at 2, where UTF-16 units would give 3. Two line breaks at 4 and 5 and two spaces at 6
  // and 7 put the last one at 8, in a new paragraph.
  EXPECT_EQ(sh("printf '😀。次。\\n\\n  三' > t.txt && $T sentences t.txt").out,
            "[{\"text\":\"😀。\",\"para\":0,\"char_start\":0},{\"text\":\"次。\",\"para\":0,"
            "\"char_start\":2},{\"text\":\"三\",\"para\":1,\"char_start\":8}]\n");
}

TEST_F(TessoruText, FindsBesideTheVideo) {
  // Each call prints two lines, the Japanese subtitle and then the translation, with "-" for none.
  // With no language code the Chinese file is chosen; "ja" asks for no translation.
  const ShellRun run =
      sh("mkdir v && touch v/Ep01.mp4 v/ep01.srt 'v/Ep01 [Group].srt' v/EP01.JA.ass v/ep01.en.srt "
         "v/ep01.简体.srt && $T find v/Ep01.mp4 && $T find v/Ep01.mp4 en && $T find v/Ep01.mp4 ja");
  EXPECT_EQ(run.out,
            "v/EP01.JA.ass\nv/ep01.简体.srt\nv/EP01.JA.ass\nv/ep01.en.srt\n"
            "v/EP01.JA.ass\n-\n");
}

TEST_F(TessoruText, ExitStatus) {
  // Status 1 means the input could not be read, which includes a folder given as a file. Status 2
  // means a wrong command line: no command, an unknown one, or too few or too many arguments.
  EXPECT_EQ(sh("$T decode missing.txt").status, 1);
  EXPECT_EQ(sh("$T cues missing.srt").status, 1);
  EXPECT_EQ(sh("mkdir d && $T sentences d").status, 1);
  EXPECT_EQ(sh("$T").status, 2);
  EXPECT_EQ(sh("$T frobnicate x").status, 2);
  EXPECT_EQ(sh("$T decode").status, 2);
  EXPECT_EQ(sh("$T find a b c").status, 2);
}
