// The accent-pattern command through the command driver, with Debian's UniDic and an accent
// database written here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "accent/accent_db.h"
#include "fixtures/mini_unidic.h"
#include "integration/driver.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::shell_quote;

// Puts environment assignments in front of the driver path and hands the whole line to a shell, so
// each path and argument has to go through shell_quote or the shell would split or expand it. If
// popen fails, the result is an empty vector, and the caller's comparison fails instead of the
// process crashing.
std::vector<std::string> run(const fs::path& home, const std::string& accent_db,
                             const std::vector<std::string>& args) {
  std::string cmd = tessoru_test::loopback_services() + "HOME=" + shell_quote(home.string()) +
                    " TESSORU_UNIDIC=" + shell_quote(tessoru_test::debian_unidic_dir().string()) +
                    " TESSORU_ACCENT=" + shell_quote(accent_db) + " " +
                    shell_quote(tessoru_test::driver_path().string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  // Log output must not mix with the answers, because the tests compare the complete list of
  // lines.
  cmd += " 2>/dev/null";
  std::vector<std::string> lines;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return lines;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  // A last line without a newline still counts, and a closing newline adds no empty entry: for
  // "a\nb\n" start goes 0, 2, 4 and stops at the size.
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(AccentCommand, MorasWithPitchFromTheDictionaryAndNullWithoutIt) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
  const fs::path home = tessoru_test::fresh_home("accent");
  const fs::path db = home / "accent.db";
  // The third column is the kernel. With 1, 箸 is high on は and falls before し; with 2, 食べる starts
  // low and is high on べ, and the fall after it lies outside 食べ.
  tessoru_test::make_db(db, std::string(tessoru_test::kAccentSchema) +
                                "INSERT INTO accent VALUES ('箸','はし',1),('食べる','たべる',2);");

  // 食べ takes the kernel of its dictionary form; the symbol contributes nothing.
  EXPECT_EQ(
      run(home, db.string(),
          {"--wait-ready", "accent_pattern", R"({"text":"箸"})", "accent_pattern",
           R"({"text":"食べ。"})"}),
      (std::vector<std::string>{R"(OK [{"mora":"は","high":true},{"mora":"し","high":false}])",
                                R"(OK [{"mora":"た","high":false},{"mora":"べ","high":true}])"}));

  // No accent database: the moras are there, their pitch unknown.
  EXPECT_EQ(
      run(home, (home / "missing.db").string(),
          {"--wait-ready", "accent_pattern", R"({"text":"箸"})"}),
      std::vector<std::string>{R"(OK [{"mora":"は","high":null},{"mora":"し","high":null}])"});
  fs::remove_all(home);
}

}  // namespace
