// tessoru-archive: sealing a folder and listing the members of what it sealed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/file_map.h"
#include "fixtures/archive_test_key.h"
#include "fixtures/build_dirs.h"

namespace {

namespace fs = std::filesystem;

// The status stays −1 when the pipe cannot be opened, and is also −1 when the command does not
// exit normally, so it cannot be mistaken for an exit code of the tool.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the built tool through the shell and collects its standard output. Its standard error is
// thrown away, so the "ERR" lines the tests compare must come from standard output. Paths in
// `args` have to be quoted by the caller.
ToolRun tool(const std::string& args) {
  const std::string cmd =
      tessoru_test::binary_dir().string() + "/bin/tessoru-archive " + args + " 2>/dev/null";
  ToolRun run;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  // pclose gives a wait status, which has to be unpacked before it can be compared with 0, 1 or 2.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Builds a small model folder for each test, with a nested folder, an empty file and an empty
// folder, so that the listing shows how each is treated. The process id in the path keeps runs at
// the same time apart.
class ArchiveTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessoru-archive-tool-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "kokoro" / "voices" / "deep");
    fs::create_directories(dir_ / "kokoro" / "empty");
    write(dir_ / "kokoro" / "model.onnx", std::string(1000, 'm'));
    write(dir_ / "kokoro" / "voices" / "jf_alpha.bin", "alpha");
    write(dir_ / "kokoro" / "voices" / "deep" / "z.bin", "");
    write(dir_ / "kokoro" / "Config.json", "{}");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of the statement, so the contents are on disk
  // before the tool starts. The parent folder must exist.
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  std::string q(const fs::path& p) const { return "'" + p.string() + "'"; }

  fs::path dir_;
};

TEST_F(ArchiveTool, SealThenOpenListsMembersInByteOrder) {
  const std::string key = tessoru_test::kArchiveTestKeyHex;
  // The archive goes beside the sealed folder and not into it, so it cannot become one of its own
  // members.
  const fs::path out = dir_ / "k.enc";
  // A trailing slash on the folder changes nothing in the member names.
  ASSERT_EQ(tool("seal --key-hex " + key + " " + q(dir_ / "kokoro") + "/ " + q(out)).status, 0);
  const ToolRun listed = tool("open --key-hex " + key + " " + q(out));
  EXPECT_EQ(listed.status, 0);
  // Capitals sort before small letters in byte order, so "Config.json" leads. The empty file is
  // kept with size 0, while the empty folder leaves no line.
  EXPECT_EQ(listed.out,
            "Config.json\t2\nmodel.onnx\t1000\nvoices/deep/z.bin\t0\nvoices/jf_alpha.bin\t5\n");

  // The library reads the same archive with the same key.
  auto map = tessoru_assets::decrypt_model(out, tessoru_test::archive_test_key());
  ASSERT_TRUE(map.has_value()) << map.error();
  EXPECT_EQ(map->at("voices/jf_alpha.bin"), (std::vector<std::uint8_t>{'a', 'l', 'p', 'h', 'a'}));
}

TEST_F(ArchiveTool, FailuresAndUsage) {
  const std::string key = tessoru_test::kArchiveTestKeyHex;
  const fs::path out = dir_ / "k.enc";
  ASSERT_EQ(tool("seal --key-hex " + key + " " + q(dir_ / "kokoro") + " " + q(out)).status, 0);

  // The key has the required 64 digits, so it passes the format check and the failure comes from
  // decryption.
  const ToolRun wrong = tool("open --key-hex " + std::string(64, '0') + " " + q(out));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "ERR 解密失败(密钥不符或已被篡改)\n");

  const ToolRun missing = tool("open --key-hex " + key + " " + q(dir_ / "none.enc"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "ERR 读 " + (dir_ / "none.enc").string() + ": No such file or directory\n");

  EXPECT_EQ(tool("seal --key-hex abc " + q(dir_ / "kokoro") + " " + q(out)).out,
            "ERR 密钥须为 64 位十六进制数\n");
  // Calls without a key, without arguments or with an unknown command are usage errors and exit
  // with 2, while work that fails exits with 1.
  EXPECT_EQ(tool("seal " + q(dir_ / "kokoro") + " " + q(out)).status, 2);
  EXPECT_EQ(tool("open").status, 2);
  EXPECT_EQ(tool("frobnicate x").status, 2);
  // This message can only appear in a build without a key of its own, so other builds skip the
  // check.
  if (!tessoru_assets::crypto::has_builtin_key()) {
    EXPECT_EQ(tool("open " + q(out)).out, "ERR 解密失败(此版本没有模型档密钥)\n");
  }
}

}  // namespace
