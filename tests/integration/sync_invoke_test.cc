// The account across processes with the command driver against the loopback cloud backend: a
// sign-in in one run, the start-up restore in the next, a stored token the backend does not know,
// and what reaches the log file and standard error.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fakes/cloud_backend_fake.h"
#include "integration/driver.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::fresh_home;
using tessoru_test::ok_json;
using tessoru_test::shell_quote;

// Follows a stored sign-in from one driver process to the next. The fixture owns the fake backend,
// with one user added, and a home that every run in a test shares, so the secrets file written or
// replaced by one run is what the next one restores from. The tests compare that file with what
// the backend still accepts, and search the log and standard error for secrets.
constexpr const char* kEmail = "learner@example.com";
constexpr const char* kPassword = "Kx9!distinctive-Passwort-7731";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SyncInvoke : public testing::Test {
 protected:
  void SetUp() override { fake_.add_user(kEmail, kPassword); }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the driver against the fake; standard error goes to `stderr_`.
  tessoru_test::DriverRun run(const std::vector<std::string>& args) {
    // The variables stand before the command as shell assignments, so they reach this one child
    // and leave the test process as it was. Every value is quoted against the shell.
    std::string cmd = tessoru_test::loopback_services() +
                      "TESSORU_SUPABASE_URL=" + shell_quote(fake_.base_url()) +
                      " TESSORU_SUPABASE_ANON_KEY=" + shell_quote(fake_.anon_key()) +
                      " HOME=" + shell_quote(home_.string()) + " " +
                      shell_quote(tessoru_test::driver_path().string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    // Appends, so that the search for secrets at the end covers the standard error of both runs.
    cmd += " 2>>" + shell_quote((home_ / "stderr.txt").string());
    tessoru_test::DriverRun out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    const int status = pclose(pipe);
    out.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out.lines.push_back(line);
    return out;
  }
  fs::path root() const { return home_ / ".tessoru"; }
  nlohmann::json secrets() {
    // With exceptions off, a missing or malformed file gives a discarded value here instead of a
    // throw.
    return nlohmann::json::parse(read_file(root() / "secrets.json"), nullptr, false);
  }

  tessoru_fakes::CloudBackendFake fake_;
  fs::path home_ = fresh_home("sync-invoke");
};

TEST_F(SyncInvoke, ASignInIsRestoredByTheNextRunWithAFreshToken) {
  const std::string login =
      nlohmann::json{{"email", "Learner@Example.com"}, {"password", kPassword}}.dump();
  auto first = run({"sync_sign_in", login});
  ASSERT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(ok_json(first.lines[0])["signedIn"], true);
  const std::string stored = secrets()["sync_refresh_token"];
  ASSERT_FALSE(stored.empty());

  auto second = run({"--restore-session", "sync_status"});
  ASSERT_EQ(second.lines.size(), 1u);
  const auto status = ok_json(second.lines[0]);
  EXPECT_EQ(status["signedIn"], true);
  EXPECT_EQ(status["email"], kEmail);
  const std::string replaced = secrets()["sync_refresh_token"];
  // Restoring a session uses up the stored token and brings a new one. The new one has to be on
  // disk when the run ends, or the next start would present a token that is already dead.
  EXPECT_NE(replaced, stored);
  EXPECT_FALSE(fake_.refresh_token_live(stored));
  EXPECT_TRUE(fake_.refresh_token_live(replaced));

  // Neither the password nor a token reaches the log file or standard error; the address is
  // masked in the file.
  const std::string log = read_file(root() / "logs" / "startup.log");
  const std::string err = read_file(home_ / "stderr.txt");
  EXPECT_NE(log.find("[tessoru] 同步已登录:l***@example.com"), std::string::npos) << log;
  // The masked form keeps the first letter and the domain, so the full address must not be found.
  EXPECT_EQ(log.find(kEmail), std::string::npos);
  for (const std::string& secret : {std::string(kPassword), stored, replaced}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
  }
}

TEST_F(SyncInvoke, ATokenTheBackendDoesNotKnowSignsOutAndIsForgotten) {
  fs::create_directories(root());
  {
    std::ofstream out(root() / "secrets.json");
    // The second key belongs to another feature and shows whether forgetting the token rewrites
    // the file without losing its neighbours.
    out << R"({"deepseek_api_key": "sk-kept", "sync_refresh_token": "never-issued"})";
  }
  fs::permissions(root() / "secrets.json", fs::perms::owner_read | fs::perms::owner_write);
  auto r = run({"--restore-session", "sync_status"});
  // The restore fails without adding a line of output, so the one line is the answer to
  // sync_status.
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(ok_json(r.lines[0])["signedIn"], false);
  const auto file = secrets();
  EXPECT_FALSE(file.contains("sync_refresh_token"));
  EXPECT_EQ(file["deepseek_api_key"], "sk-kept");
}

}  // namespace
