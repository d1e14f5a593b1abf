#pragma once
// Media files made at test time by ffmpeg and sox in a folder of the test's own, and the
// tessoru-asr tool run on them.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/build_dirs.h"

namespace tessoru_asr_test {

namespace fs = std::filesystem;

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A fresh folder removed at the end of the test suite's fixture.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a shell command with its output discarded; true when it succeeded.
inline bool run_quiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// ffmpeg with the given arguments (input options, filters, output options) writing `out`.
inline void ffmpeg(const std::string& args, const fs::path& out) {
  ASSERT_TRUE(run_quiet("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " +
                        quote(out.string())))
      << "ffmpeg could not make " << out;
}

// sox generating `out` from nothing: `sox <options> -n <options> out <effects>`; the format
// options (rate, channels, encoding) apply to the generator as well, so that no rate conversion
// happens on the way.
inline void sox(const std::string& options, const fs::path& out, const std::string& effects) {
  ASSERT_TRUE(
      run_quiet("sox " + options + " -n " + options + " " + quote(out.string()) + " " + effects))
      << "sox could not make " << out;
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<float> read_floats(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> out(fs::file_size(path) / sizeof(float));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  return out;
}

struct ToolRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline fs::path tool_path() {
  return tessoru_test::binary_dir() / "bin" / "tessoru-asr";
}

// Runs tessoru-asr with the arguments; `input` goes to its standard input.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& input = "",
                        const std::string& env = "") {
  ScratchDir io("asr-tool-io");
  write_bytes(io / "stdin", input);
  // Under LeakSanitizer the tool would list the runtime's suppressed leak on standard error,
  // which the tests read as the tool's progress lines.
  std::string cmd = "LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0 " + env +
                    " " + quote(tool_path().string());
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " <" + quote((io / "stdin").string()) + " 2>" + quote((io / "stderr").string());
  ToolRun run;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 65536> buffer{};
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.out.append(buffer.data(), got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(io / "stderr", std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), {});
  return run;
}

}  // namespace tessoru_asr_test
