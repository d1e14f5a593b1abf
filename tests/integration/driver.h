#pragma once
// Runs the command driver (bin/tessoru-invoke) with its own home directory and reads its output.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/build_dirs.h"

namespace tessoru_test {

struct DriverRun {
  int exit_status = -1;
  std::vector<std::string> lines;  // standard output, one entry per line
};

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

inline std::filesystem::path driver_path() {
  return tessoru_test::binary_dir() / "bin" / "tessoru-invoke";
}

// Every remote service points at a closed loopback port, so that nothing leaves this machine.
inline std::string loopback_services() {
  return "TESSORU_ASSETS_BASE=http://127.0.0.1:9 TESSORU_UPDATE_URL=http://127.0.0.1:9 "
         "TESSORU_SUPABASE_URL=http://127.0.0.1:9 ";
}

// Runs the driver with HOME=home and the given arguments; standard error is discarded.
inline DriverRun run_driver(const std::filesystem::path& home,
                            const std::vector<std::string>& args) {
  std::string cmd = loopback_services() + "HOME=" + shell_quote(home.string()) + " " +
                    shell_quote(driver_path().string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  cmd += " 2>/dev/null";
  DriverRun run;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int status = pclose(pipe);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    run.lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return run;
}

// A fresh, empty home directory for one test, removed when the test's process ends.
inline std::filesystem::path fresh_home(const std::string& name) {
  struct Homes {
    std::vector<std::filesystem::path> dirs;
    ~Homes() {
      std::error_code ec;
      for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
    }
  };
  static Homes homes;
  auto dir = std::filesystem::temp_directory_path() /
             ("tessoru-it-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  homes.dirs.push_back(dir);
  return dir;
}

// The JSON of an "OK ..." line; a failed expectation and null for any other line.
inline nlohmann::ordered_json ok_json(const std::string& line) {
  EXPECT_TRUE(line.starts_with("OK ")) << line;
  if (!line.starts_with("OK ")) return nullptr;
  return nlohmann::ordered_json::parse(line.substr(3));
}

}  // namespace tessoru_test
