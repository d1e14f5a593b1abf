// The self-updater: version precedence, the update address rules, and check_update / run_update
// through the real router against the loopback update server, with release keys made by minisign.
#include "app/settings/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/call_capture.h"
#include "app/router/command_context.h"
#include "app/router/events.h"
#include "app/router/router.h"
#include "app/state/state_registry.h"
#include "base/digest.h"
#include "fakes/update_server_fake.h"

namespace fs = std::filesystem;

namespace tessoru {
namespace {

using tessoru_fakes::UpdateServerFake;
using tessoru_test::describe;
using tessoru_test::make_call;

// Returns the raw bytes; a file that cannot be opened gives an empty string, so a missing target
// never equals a package.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are there for the next command.
void spit(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}
// Returns the status from std::system, where 0 means the command succeeded. Its output is thrown
// away.
int run(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}
// Collects standard output only. A command that cannot be started gives an empty string, and the
// exit status is not looked at.
std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (auto n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

TEST(UpdaterVersion, PrecedenceAndParsing) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Numbers compare as numbers, so 0.10.0 is above 0.9.9 and beta.2 below beta.11. A pre-release
  // ranks below its release, a longer one above its own prefix, and a word above a number. A
  // leading v and build data after + make no difference.
  for (const auto& c : std::vector<Case>{{"0.5.6", "0.5.6", 0},
                                         {"0.5.7", "0.5.6", 1},
                                         {"0.10.0", "0.9.9", 1},
                                         {"1.0.0", "0.99.99", 1},
                                         {"v0.6.0", "0.5.6", 1},
                                         {"0.6.0-beta.1", "0.6.0", -1},
                                         {"0.6.0-alpha", "0.6.0-alpha.1", -1},
                                         {"0.6.0-beta.2", "0.6.0-beta.11", -1},
                                         {"0.6.0-beta", "0.6.0-1", 1},
                                         {"0.6.0+build.7", "0.6.0", 0}}) {
    auto a = updater::parse_version(c.a);
    auto b = updater::parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(updater::compare(*a, *b), c.want) << c.a << " vs " << c.b;
    // The swapped comparison must give the opposite sign, which catches an order that favours one
    // side.
    EXPECT_EQ(updater::compare(*b, *a), -c.want) << c.b << " vs " << c.a;
  }
  // Too few or too many parts, leading zeros, letters, an empty pre-release and a leading blank
  // are all refused rather than repaired.
  for (const char* bad :
       {"", "0.5", "0.5.6.1", "01.2.3", "a.b.c", "1.2.3-", "1.2.3-01", " 1.2.3"}) {
    EXPECT_FALSE(updater::parse_version(bad)) << bad;
  }
}

TEST(UpdaterEndpoint, PlainHttpOnlyForLoopback) {
  for (const char* ok :
       {"https://updates.example.com/releases/latest-linux.json", "http://127.0.0.1:8080/x.json",
        "http://127.9.0.1/x.json", "http://localhost:1/x.json", "http://[::1]:99/x.json"}) {
    EXPECT_TRUE(updater::check_endpoint(ok)) << ok;
  }
  // The whole host decides: 127.0.0.1.example.com merely begins like a loopback address. Being
  // local does not help ftp, as the scheme is checked too.
  for (const char* refused : {"http://updates.example.com/x.json", "http://127.0.0.1.example.com/x",
                              "http://10.0.0.1/x.json", "ftp://127.0.0.1/x.json"}) {
    auto r = updater::check_endpoint(refused);
    ASSERT_FALSE(r) << refused;
    // An address that parses but is not allowed gets a different message from one that does not
    // parse.
    EXPECT_FALSE(r.error().starts_with("TESSORU_UPDATE_URL 非法: ")) << r.error();
  }
  for (const char* unparsable : {"not a url", "http://", "::::"}) {
    auto r = updater::check_endpoint(unparsable);
    ASSERT_FALSE(r) << unparsable;
    EXPECT_TRUE(r.error().starts_with("TESSORU_UPDATE_URL 非法: ")) << r.error();
    // Some reason must follow the fixed prefix.
    EXPECT_GT(r.error().size(), std::string("TESSORU_UPDATE_URL 非法: ").size());
  }
}

// Two minisign key pairs made for this run, a copy of a small executable standing in for the
// application, and the router with a headless application of version 0.5.6.
class UpdaterCommands : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessoru-updater-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    // The -W option makes a key without a password, so that signing never stops to ask for one.
    ASSERT_EQ(
        run("minisign -G -W -p " + (dir_ / "a.pub").string() + " -s " + (dir_ / "a.key").string()),
        0);
    ASSERT_EQ(
        run("minisign -G -W -p " + (dir_ / "b.pub").string() + " -s " + (dir_ / "b.key").string()),
        0);
    target_ = dir_ / "bin" / "tessoru";
    // A real executable, so the target has its execute permission before the update replaces it.
    fs::copy_file("/bin/true", target_);
    // The bytes every refused update must leave in place.
    old_ = slurp(target_);
    // The key is passed as base64 of the whole public key file, comment line included. The target
    // sends the installation to the copy in the temporary directory.
    updater::set_overrides({tessoru_base::base64_encode(slurp(dir_ / "a.pub")), target_});
    setenv("TESSORU_UPDATE_URL", server_.manifest_url().c_str(), 1);
    // Progress can be reported from another thread while the test reads the list, hence the lock.
    // Other events are ignored.
    install_event_sink([this](std::string_view name, std::string_view payload) {
      std::lock_guard lock(mutex_);
      if (name == kEventUpdateProgress) events_.push_back(nlohmann::json::parse(payload));
    });
  }
  // The sink captures this fixture, so it is removed before the members it writes to are
  // destroyed. The overrides and the variable outlive a test as well and would reach the next one.
  void TearDown() override {
    install_event_sink({});
    updater::set_overrides({});
    unsetenv("TESSORU_UPDATE_URL");
    fs::remove_all(dir_);
  }

  std::string call(const std::string& name) {
    auto c = make_call(name);
    if (!router_.route(c.call)) return "NOT ROUTED";
    return describe(c.get());
  }
  // The same, waiting for the answer however long the call takes (a download of hundreds of MiB
  // on a slow or busy machine).
  std::string call_to_its_end(const std::string& name) {
    auto c = make_call(name);
    if (!router_.route(c.call)) return "NOT ROUTED";
    return describe(c.future.get());
  }

  // The package bytes: a shell script printing "updated", padded with a comment to `size` bytes.
  static std::string package(std::size_t size) {
    // The text up to the # is 24 bytes. For size 64, padding brings it to 63 and the newline to
    // 64. The size must be at least 25, or the script itself would be cut.
    std::string s = "#!/bin/sh\necho updated\n#";
    s.resize(size - 1, 'x');
    return s + "\n";
  }
  // Signs `data` with key "a" or "b"; `legacy` uses the signature form without the prehash.
  std::string sign(const std::string& data, const std::string& key = "a", bool legacy = false) {
    // Each call reuses the same two files, so an older signature is removed before a new one is
    // made.
    const fs::path file = dir_ / "pkg";
    spit(file, data);
    const fs::path sig = dir_ / "pkg.minisig";
    fs::remove(sig);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
    EXPECT_EQ(
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
            (dir_ / (key + ".key")).string() + " -m " + file.string() + " -x " + sig.string()),
        0);
    return slurp(sig);
  }
  // Publishes a manifest with one entry, under the key of the platform the test runs on. The
  // signature is base64 of the complete minisign text, and an empty url means the fake server's
  // own package.
  void offer(const std::string& version, const std::string& minisig, bool with_notes = true,
             std::string url = {}) {
    if (url.empty()) url = server_.package_url();
    nlohmann::json m = {{"version", version},
                        {"pub_date", "2026-12-01T00:00:00Z"},
                        {"platforms",
                         {{updater::platform_key(),
                           {{"url", url}, {"signature", tessoru_base::base64_encode(minisig)}}}}}};
    if (with_notes) m["notes"] = "更快的查词";
    server_.set_manifest(m.dump());
  }
  // Returns a copy made under the lock, as a download may still be adding events.
  std::vector<nlohmann::json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Counts directory entries, so a partly downloaded file left beside the target makes this false.
  bool only_target_in_bin() {
    return std::distance(fs::directory_iterator(dir_ / "bin"), fs::directory_iterator()) == 1;
  }

  fs::path dir_;
  fs::path target_;
  std::string old_;
  UpdateServerFake server_;
  std::mutex mutex_;
  std::vector<nlohmann::json> events_;
  StateRegistry states_;
  std::shared_ptr<HeadlessApp> app_ = std::make_shared<HeadlessApp>("0.5.6");
  tessoru_base::TaskRuntime runtime_{
      tessoru_base::TaskRuntime::Options{2, 4, std::chrono::milliseconds(500)}};
  // Declared last: it keeps pointers to states_ and runtime_ and must be destroyed before them.
  Router router_{{&states_, app_, &runtime_, {}}};
};

TEST_F(UpdaterCommands, CheckAnswersOnlyANewerRelease) {
  const std::string sig = sign(package(64));
  offer("0.6.0", sig);
  EXPECT_EQ(call("check_update"), R"(OK {"version":"0.6.0","notes":"更快的查词"})");
  offer("0.6.0", sig, false);
  EXPECT_EQ(call("check_update"), R"(OK {"version":"0.6.0","notes":""})");
  // The same version, an older one and a pre-release of the running one are all "nothing new",
  // which is answered with null and not an error.
  offer("0.5.6", sig);
  EXPECT_EQ(call("check_update"), "OK null");
  offer("0.5.5", sig);
  EXPECT_EQ(call("check_update"), "OK null");
  offer("0.5.6-rc.1", sig);
  EXPECT_EQ(call("check_update"), "OK null");
  EXPECT_EQ(server_.paths().front(), "/releases/latest-linux.json");

  server_.set_manifest("{}", 404);
  EXPECT_TRUE(call("check_update").starts_with("ERR ")) << call("check_update");
  server_.set_manifest("not json");
  EXPECT_EQ(call("check_update"), "ERR 更新清单不是有效的 JSON");
  // The nesting sits in notes, a field that is only shown, yet the whole manifest is refused as
  // invalid JSON instead of overflowing the stack.
  server_.set_manifest(R"({"version":"0.6.0","notes":)" + std::string(100000, '[') +
                       std::string(100000, ']') + "}");
  EXPECT_EQ(call("check_update"), "ERR 更新清单不是有效的 JSON");
}

TEST_F(UpdaterCommands, UpdateAddressFromTheEnvironment) {
  setenv("TESSORU_UPDATE_URL", "no scheme here", 1);
  const std::string bad = call("check_update");
  EXPECT_TRUE(bad.starts_with("ERR TESSORU_UPDATE_URL 非法: ")) << bad;
  // Both commands check the address in the same way, so the messages must be identical.
  EXPECT_EQ(call("run_update"), bad);

  setenv("TESSORU_UPDATE_URL", "http://updates.example.com/releases/latest-linux.json", 1);
  EXPECT_TRUE(call("check_update").starts_with("ERR 更新地址必须用 https"));

  // Empty is the same as unset: the built-in endpoint, which this build has none of.
  setenv("TESSORU_UPDATE_URL", "", 1);
  const std::string empty = call("check_update");
  unsetenv("TESSORU_UPDATE_URL");
  EXPECT_EQ(empty, call("check_update"));
  // None of these addresses may fall back to the server set up by the fixture.
  EXPECT_TRUE(server_.paths().empty());
}

// The page asks this at start, so that a build without an update server never fails a check.
TEST_F(UpdaterCommands, ConfiguredOnlyWithAnAddressToAsk) {
  unsetenv("TESSORU_UPDATE_URL");
  EXPECT_EQ(call("update_configured"), "OK false");
  EXPECT_EQ(call("check_update"), "ERR 这个版本没有配置更新服务器");
  setenv("TESSORU_UPDATE_URL", "no scheme here", 1);
  // A malformed address counts as not configured, although check_update would report it as an
  // error.
  EXPECT_EQ(call("update_configured"), "OK false");
  setenv("TESSORU_UPDATE_URL", server_.manifest_url().c_str(), 1);
  EXPECT_EQ(call("update_configured"), "OK true");
  unsetenv("TESSORU_UPDATE_URL");
  // Answering whether an address is configured takes no request, even for the valid one.
  EXPECT_TRUE(server_.paths().empty());
}

TEST_F(UpdaterCommands, PackageInPiecesInstallsAndRestarts) {
  const std::string pkg = package(175);
  offer("0.6.0", sign(pkg));
  // The pieces are 100, 50 and 25 bytes. The events carry running sums, 100, 150 and 175, against
  // the total of 175.
  server_.set_package({pkg.substr(0, 100), pkg.substr(100, 50), pkg.substr(150)});
  EXPECT_EQ(call("run_update"), "OK null");
  const std::vector<nlohmann::json> want = {{{"received", 100}, {"total", 175}},
                                            {{"received", 150}, {"total", 175}},
                                            {{"received", 175}, {"total", 175}}};
  EXPECT_EQ(events(), want);
  EXPECT_EQ(slurp(target_), pkg);
  // Running the installed file shows that the replacement kept or regained the execute permission;
  // equal bytes alone would not.
  EXPECT_EQ(capture(target_.string()), "updated\n");  // still executable
  EXPECT_TRUE(app_->restart_requested());
  // The restart must start the file just installed at the target path.
  EXPECT_EQ(updater::restart_executable(), target_.string());
  EXPECT_TRUE(only_target_in_bin());
}

TEST_F(UpdaterCommands, WithoutContentLengthTotalIsNull) {
  const std::string pkg = package(300);
  offer("0.6.0", sign(pkg, "a", /*legacy=*/true));
  server_.set_package({pkg.substr(0, 200), pkg.substr(200)}, /*with_length=*/false);
  EXPECT_EQ(call("run_update"), "OK null");
  const auto got = events();
  // Guards the call to back() below, which is undefined on an empty list.
  ASSERT_FALSE(got.empty());
  for (const auto& e : got) EXPECT_TRUE(e.at("total").is_null()) << e.dump();
  // How many events arrive is left open, but the last one must cover the whole package.
  EXPECT_EQ(got.back().at("received"), 300);
  EXPECT_EQ(slurp(target_), pkg);  // the legacy signature form verifies too
}

TEST_F(UpdaterCommands, BadSignaturesInstallNothing) {
  const std::string pkg = package(120);
  const std::string good = sign(pkg);
  // One character of the signature line changed.
  std::string corrupted = good;
  // The first line is an untrusted comment, so the signature's base64 starts after the first
  // newline. Its first 10 bytes, the algorithm and key id, take up characters 0 to 13; character
  // 20 is therefore inside the signature proper.
  const auto line = corrupted.find('\n') + 1;
  corrupted[line + 20] = corrupted[line + 20] == 'A' ? 'B' : 'A';
  // The package changed after signing.
  std::string tampered_pkg = pkg;
  // Byte 30 lies in the padding, which starts at byte 24. The length and the script stay the same,
  // so only the signature can tell the difference.
  tampered_pkg[30] = 'y';
  // The trusted comment changed.
  std::string comment = good;
  // The trusted comment is covered by a second signature of its own, so the package bytes still
  // verify and only that check can fail.
  comment.replace(comment.find("timestamp:"), 10, "timestamX:");

  struct Case {
    std::string name;
    std::string sig;
    std::string served;
  };
  for (const auto& c : std::vector<Case>{{"corrupted", corrupted, pkg},
                                         {"other key", sign(pkg, "b"), pkg},
                                         {"tampered package", good, tampered_pkg},
                                         {"trusted comment", comment, pkg},
                                         {"not a signature", "hello", pkg}}) {
    offer("0.6.0", c.sig);
    server_.set_package({c.served}, true, std::chrono::milliseconds(0));
    const std::string got = call("run_update");
    EXPECT_TRUE(got.starts_with("ERR ")) << c.name << ": " << got;
    // Checked after each case, so a bad package that got through is reported under its own name.
    EXPECT_EQ(slurp(target_), old_) << c.name;
    EXPECT_TRUE(only_target_in_bin()) << c.name;
  }
  EXPECT_FALSE(app_->restart_requested());
}

TEST_F(UpdaterCommands, NoNewerReleaseDownloadsNothing) {
  offer("0.5.6", sign(package(50)));
  EXPECT_EQ(call("run_update"), "OK null");
  // The manifest is the one thing requested; the package is never asked for.
  EXPECT_EQ(server_.paths(), std::vector<std::string>{"/releases/latest-linux.json"});
  EXPECT_FALSE(app_->restart_requested());
  EXPECT_EQ(slurp(target_), old_);
}

TEST_F(UpdaterCommands, SecondDownloadWhileOneRunsIsRefused) {
  const std::string pkg = package(200);
  offer("0.6.0", sign(pkg));
  // The 400 ms between the two pieces hold the first download open while the second is tried.
  server_.set_package({pkg.substr(0, 100), pkg.substr(100)}, true, std::chrono::milliseconds(400));
  // The call blocks until the update ends, so it needs its own thread. The first progress event
  // then shows that the download has really begun.
  auto first = std::async(std::launch::async, [&] { return call("run_update"); });
  while (events().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto settings = updater::build_updater(*app_);
  ASSERT_TRUE(settings);
  auto release = updater::check(*settings);
  ASSERT_TRUE(release && *release);
  // Calls the updater directly rather than through the router, so the refusal comes from the
  // updater's own guard.
  auto second = updater::download_and_install(*settings, **release, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "已经有一次更新在下载,等它完成");
  // The refused attempt must not disturb the one in progress, which still installs its package.
  EXPECT_EQ(first.get(), "OK null");
  EXPECT_EQ(slurp(target_), pkg);
}

// Resident memory of this process in KiB: now, and the most it has been.
std::pair<long, long> resident_kib() {
  std::ifstream status("/proc/self/status");
  long now = 0, peak = 0;
  for (std::string line; std::getline(status, line);) {
    // Skips the six characters of the label; stol then passes over the blanks and stops before the
    // unit. A label that is missing leaves 0.
    if (line.starts_with("VmRSS:")) now = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
  }
  return {now, peak};
}

TEST_F(UpdaterCommands, PackageOverTheCapIsRefusedInBoundedMemory) {
  constexpr std::uint64_t kCap = std::uint64_t{512} << 20;
  // This signature does not belong to the generated data. The expected message is about size, so
  // the refusal comes before any look at the signature.
  offer("0.6.0", sign(package(64)));
  // A length over the cap is refused before the body is taken.
  server_.set_generated_package(std::uint64_t{3} << 30, /*with_length=*/true);
  EXPECT_EQ(call("run_update"), "ERR 更新包太大(超过 512 MiB),不安装");
  // Some bytes may already be in socket buffers when the client gives up, so up to 64 MiB of 3 GiB
  // is tolerated.
  EXPECT_LT(server_.generated_sent(), std::uint64_t{64} << 20);

  // Without a length the package streams to its file until the cap, never into memory.
  const std::uint64_t sent_before = server_.generated_sent();
  server_.set_generated_package(std::uint64_t{3} << 30, /*with_length=*/false);
  // The baseline for the memory check. The limit of 128 MiB on growth is a quarter of the cap, so
  // a package held whole in memory would exceed it.
  const auto [resident_before, peak_before] = resident_kib();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call_to_its_end("run_update"), "ERR 更新包太大(超过 512 MiB),不安装");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto [resident_after, peak_after] = resident_kib();
  // The server's counter runs on across both transfers, so the first one is subtracted.
  const std::uint64_t sent = server_.generated_sent() - sent_before;
  // Without a length the client learns the size only by counting, so at least the full 512 MiB
  // must have been sent.
  EXPECT_GE(sent, kCap);
  EXPECT_LT(sent, kCap + (std::uint64_t{64} << 20));
#if !defined(__SANITIZE_ADDRESS__)
  // (The sanitizer holds freed memory back in its quarantine, so the peak says nothing there.)
  EXPECT_LT(std::max(peak_after, peak_before) - resident_before, 128 * 1024)
      << "peak resident KiB grew from " << resident_before << " to " << peak_after;
#endif
  // Progress at most every 1 % or 100 ms, whatever the chunks.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  // With an unknown total only the time rule can apply. If the call took 2350 ms, tenths is 23 and
  // at most 25 events are accepted.
  EXPECT_LE(static_cast<long>(events().size()), tenths + 2) << events().size();
  EXPECT_EQ(slurp(target_), old_);
  EXPECT_TRUE(only_target_in_bin());
  EXPECT_FALSE(app_->restart_requested());
}

TEST_F(UpdaterCommands, WithoutAPublicKeyNothingIsOfferedOrFetched) {
  offer("0.6.0", sign(package(64)));
  server_.set_package({package(64)});
  // From here both commands answer null without even asking for the manifest, so the user is not
  // shown an update that could not be installed.
  updater::set_overrides({std::string(), target_});
  EXPECT_EQ(call("check_update"), "OK null");
  EXPECT_EQ(call("run_update"), "OK null");
  EXPECT_TRUE(server_.paths().empty());
  // Asked directly, the download refuses before any request.
  auto settings = updater::build_updater(*app_);
  ASSERT_TRUE(settings);
  // Built by hand, because a check offers no release in this state. It shows that the download has
  // a guard of its own and does not rely on the check before it.
  const updater::Release release{"0.6.0", "", server_.package_url(), sign(package(64))};
  EXPECT_EQ(updater::download_and_install(*settings, release, {}).error(),
            "这个版本没有配置更新签名公钥,不能安装更新");
  EXPECT_TRUE(server_.paths().empty());
  EXPECT_EQ(slurp(target_), old_);
}

TEST_F(UpdaterCommands, PackageAddressMustBeHttpsOrLoopback) {
  // The scheme is compared without regard to case, so HTTPS in capitals passes.
  for (const char* ok : {"https://updates.example.com/pkg", "http://127.0.0.1:9/pkg",
                         "http://localhost/pkg", "HTTPS://updates.example.com/pkg"}) {
    EXPECT_TRUE(updater::check_package_url(ok)) << ok;
  }
  const std::string pkg = package(64);
  for (const std::string refused : {"http://updates.example.com/pkg", "file:///etc/passwd",
                                    "ftp://127.0.0.1/pkg", "http://127.0.0.1.example.com/pkg"}) {
    // The manifest itself comes from the allowed loopback server; the package address inside it
    // has to pass the rule separately.
    offer("0.6.0", sign(pkg), true, refused);
    EXPECT_EQ(call("run_update"),
              "ERR 更新包地址必须用 https(明文 http 只允许本机回环地址):" + refused);
  }
  EXPECT_EQ(updater::check_package_url("not a url").error(), "更新包地址不是有效的网址:not a url");
  // Manifest requests are expected here, but the fake's package path must not be among them.
  for (const auto& p : server_.paths()) EXPECT_NE(p, "/pkg/app");
  EXPECT_EQ(slurp(target_), old_);
}

}  // namespace
}  // namespace tessoru
