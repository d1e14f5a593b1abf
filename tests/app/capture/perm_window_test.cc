// The capture guide window under a private Xvfb: its place on a 1600 x 1200 screen, its texts
// from the main page (markup in them stays text), its done state on the grant, and its drag.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/capture/watcher.h"
#include "app/router/router.h"
#include "app/state/builtin_config.h"
#include "app/window/page_assets.h"
#include "app/window/window_shell.h"
#include "platform/capture.h"
#include "app/call_capture.h"
#include "shell/application.h"
#include "shell/shell_test_util.h"
#include "shell/xvfb.h"

namespace {

using tessoru_test::page_eval;
using tessoru_test::run_until;

class PermWindowTest : public ::testing::Test {
 protected:
  // One X server for the suite: the toolkit keeps the display it first opened.
  static void SetUpTestSuite() { xvfb_ = new tessoru_test::Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    if (xvfb_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    const auto& config = tessoru::builtin_config();
    tessoru_shell::AppOptions options;
    options.product_name = config.product_name;
    options.version = config.version_text;
    options.capability = config.capabilities.front().shell();
    options.page_server = [](std::string_view url, std::string_view origin) {
      return tessoru::serve_page_request(url, origin);
    };
    options.commands = [this](tessoru_base::ipc::Call call) {
      router_->route_or_reject(std::move(call));
    };
    auto app = tessoru_shell::Application::create(std::move(options));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    handle_ = std::make_shared<tessoru::ShellApp>(*app_, "0.5.6");
    tessoru::Router::Options router_options;
    router_options.app = handle_;
    router_ = std::make_unique<tessoru::Router>(std::move(router_options));
    // A watcher of its own would see this display's trust at once and close the guide: the test
    // plays the watcher's event itself.
    tessoru::capture_perm::WATCHING = true;
  }
  void TearDown() override {
    tessoru::capture_perm::WATCHING = false;
    router_.reset();
    app_.reset();
    tessoru_test::pump(std::chrono::milliseconds(20));
  }

  std::string guide(const nlohmann::json& texts) {
    auto c = tessoru_test::make_call("capture_permission_guide",
                                     nlohmann::json{{"texts", texts}}.dump(), "main");
    router_->route(c.call);
    run_until([&] { return c.settled(); });
    return tessoru_test::describe(c.get());
  }

  std::string eval(tessoru_shell::Window* w, const std::string& body) {
    auto r = page_eval(w->web_view(), body);
    return r ? *r : "ERROR " + r.error();
  }

  static inline tessoru_test::Xvfb* xvfb_ = nullptr;
  std::unique_ptr<tessoru_shell::Application> app_;
  std::shared_ptr<tessoru::ShellApp> handle_;
  std::unique_ptr<tessoru::Router> router_;
};

TEST_F(PermWindowTest, GuideSitsAboveTheBottomShowsItsTextsAndTurnsDone) {
  const nlohmann::json texts = {{"title", "\"</script><b>x</b>"},
                                {"sub", "拖进「辅助功能」列表就行"},
                                {"done", "划词已开启"},
                                {"doneSub", "双击 Control"}};
  ASSERT_EQ(guide(texts), "OK null");
  tessoru_shell::Window* perm = app_->find_window("perm");
  ASSERT_NE(perm, nullptr);
  EXPECT_EQ(perm->title(), "tessoru");
  EXPECT_TRUE(run_until([&] { return perm->position() == std::pair(600, 922); }))
      << perm->position().first << "," << perm->position().second;
  EXPECT_TRUE(run_until([&] { return perm->logical_size() == std::pair(400, 168); }));
  ASSERT_TRUE(run_until([&] {
    return eval(perm,
                "return document.readyState === 'complete' && "
                "document.getElementById('perm-title').textContent !== '';") == "true";
  }));
  EXPECT_EQ(eval(perm,
                 "return [document.getElementById('perm-title').textContent, "
                 "document.getElementById('perm-sub').textContent, "
                 "document.querySelectorAll('b').length];"),
            R"(["\"</script><b>x</b>","拖进「辅助功能」列表就行",0])");

  // A second guide only shows the window again: no second one, no error.
  EXPECT_EQ(guide(texts), "OK null");
  EXPECT_EQ(app_->windows().size(), 1u);

  EXPECT_TRUE(app_->emit("capture-permission", "\"granted\""));
  EXPECT_TRUE(run_until(
      [&] { return eval(perm, "return document.body.classList.contains('done');") == "true"; }));
  EXPECT_EQ(eval(perm,
                 "return [document.getElementById('perm-title').textContent, "
                 "document.getElementById('perm-sub').textContent];"),
            R"(["划词已开启","双击 Control"])");

  // The guide page may ask for the drag: the command answers once the drag is handed over.
  EXPECT_EQ(eval(perm, "return await window.__TESSORU__.invoke('capture_permission_drag');"),
            "null");
}

// This display offers RECORD, so capture is trusted without a grant: no watcher may close the
// guide it opens, and the X server holds the window at its size and place.
TEST_F(PermWindowTest, WithNothingToGrantTheGuideStaysOpenAtItsSizeAndPlace) {
  if (!tessoru_platform::is_trusted()) GTEST_SKIP() << "this display offers no RECORD";
  tessoru::capture_perm::WATCHING = false;
  ASSERT_EQ(guide({{"title", "t"}, {"sub", "s"}, {"done", "d"}, {"doneSub", "ds"}}), "OK null");
  EXPECT_FALSE(tessoru::capture_perm::WATCHING.load());
  const std::string query = "xwininfo -display " + xvfb_->display() + " -root -tree 2>/dev/null";
  auto x_windows = [&] {
    std::string out;
    if (FILE* pipe = popen(query.c_str(), "r")) {
      std::array<char, 4096> buf{};
      for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
        out.append(buf.data(), n);
      pclose(pipe);
    }
    return out;
  };
  // A top-level window titled "tessoru", 400 × 168 at (600, 922), in xwininfo's tree.
  auto guide_shown = [](const std::string& tree) {
    std::size_t at = 0;
    for (std::size_t end; (end = tree.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string_view line(tree.data() + at, end - at);
      if (line.find("\"tessoru\":") != line.npos && line.find(" 400x168+600+922 ") != line.npos)
        return true;
    }
    return false;
  };
  std::string seen;
  EXPECT_TRUE(run_until([&] { return guide_shown(seen = x_windows()); })) << seen;
  EXPECT_NE(app_->find_window("perm"), nullptr);
}

}  // namespace
