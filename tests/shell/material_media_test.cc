// The Material screen's video playback in the real web view under a private Xvfb: files made by
// ffmpeg, opened by a drop event through the real router and media server, played by WebKitGTK's
// GStreamer pipeline. With TESSORU_MEASURE=1 it also prints the warm-up length and the median
// seek time on a 60 s 720p H.264 file.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/builtin_config.h"
#include "app/state/state_registry.h"
#include "app/window/page_assets.h"
#include "shell/application.h"
#include "shell_test_util.h"
#include "store/sqlite_store.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using tessoru_test::page_eval;
using tessoru_test::run_until;

// True only when the shell line exits with status zero, so a missing encoder and a failed encode
// both give false. The arguments are split by the shell, so paths must hold no spaces.
bool ffmpeg(const std::string& args) {
  return std::system(("ffmpeg -hide_banner -loglevel error -y " + args).c_str()) == 0;
}

// The suite shares one display and one set of encoded files; each test builds its own store,
// application, router and window. The test reads the page only through `eval`, which turns the
// main loop while it waits.
class MaterialMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new tessoru_test::Xvfb();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    // GTK reads DISPLAY when it opens its connection, so this must come before any application is
    // created.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    dir_ = new fs::path(fs::temp_directory_path() /
                        ("tessoru-material-media-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    const auto d = dir_->string();
    // Both sources are endless. Since `-t 8` follows the inputs, it bounds the output: 200 frames
    // at 25 a second. With `-g 25` a key frame comes at least once a second, which keeps the seek
    // to 5 s short.
    const std::string src =
        "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 8 ";
    ASSERT_TRUE(ffmpeg(
        src +
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -movflags +faststart " + d +
        "/clip.mp4"));
    // One encoder thread: on a busy machine libvpx's own threads spin for half a minute of CPU.
    ASSERT_TRUE(ffmpeg(src +
                       "-c:v libvpx -threads 1 -deadline realtime -cpu-used 8 -g 25 -c:a libopus " +
                       d + "/clip.webm"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=330 -t 8 -c:a aac " + d + "/talk.m4a"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    auto state = std::make_shared<tessoru::AppState>();
    // The database is named after the test because the directory is shared by the whole suite.
    auto store = tessoru_store::SqliteStore::open(*dir_ / (std::string(test_name()) + ".db"));
    ASSERT_TRUE(store);
    state->store = std::shared_ptr<tessoru_store::SqliteStore>(std::move(*store));
    ASSERT_TRUE(registry_.publish(state));

    const auto& config = tessoru::builtin_config();
    tessoru_shell::AppOptions options;
    options.product_name = config.product_name;
    options.version = config.version_text;
    options.capability = config.capabilities.front().shell();
    options.page_server = [](std::string_view url, std::string_view origin) {
      return tessoru::serve_page_request(url, origin);
    };
    // The handler looks up `router_` when a command arrives, so the application can be created
    // first. The router must still be set before `create_window`, whose page starts sending
    // commands.
    options.commands = [this](tessoru_base::ipc::Call call) {
      router_->route_or_reject(std::move(call));
    };
    auto app = tessoru_shell::Application::create(std::move(options));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    tessoru::Router::Options router_options;
    router_options.app = std::make_shared<tessoru::HeadlessApp>("0.0.0");
    // The router gets a plain pointer to the registry, which therefore has to outlive it.
    router_options.states = &registry_;
    router_ = std::make_unique<tessoru::Router>(std::move(router_options));
    main_ = app_->create_window(config.windows.front());
    ASSERT_NE(main_, nullptr);
    // The extra condition holds the click below back until the tab bar carries its `has-ind`
    // class, not merely until the document is complete.
    ASSERT_TRUE(tessoru_test::wait_page_ready(main_->web_view(),
                                              "document.querySelector('#tabs.has-ind')"));
    ASSERT_EQ(
        eval("document.querySelector('#tabs button[data-screen=\"video\"]').click(); return true;"),
        "true");
  }

  // The application goes while the router its handler uses still exists; the short pump then runs
  // what its end left on the main loop.
  void TearDown() override {
    app_.reset();
    tessoru_test::pump(std::chrono::milliseconds(20));
  }

  static const char* test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The answer is JSON text, so a string comes back in quotes. A failure becomes "ERROR ..." text,
  // which matches no expected value and shows up in the test's message.
  std::string eval(const std::string& body) {
    auto r = page_eval(main_->web_view(), body);
    return r ? *r : "ERROR " + r.error();
  }

  // An expression that throws counts as not yet true and is tried again, so it may name elements
  // that do not exist yet. The limit is checked between probes, not during one.
  bool until(const std::string& expr, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return run_until([&] { return eval("return Boolean(" + expr + ");") == "true"; }, limit);
  }

  // Drops `file` on the screen and waits for the warm-up to end.
  bool open(const std::string& file) {
    // The clock and the listener are set before the drop, or an early `loadedmetadata` would be
    // missed. Only the measuring test reads the two times.
    eval(
        "window.__t0 = performance.now(); document.getElementById('vd-video').addEventListener("
        "'loadedmetadata', () => (window.__tm = performance.now()), { once: true }); return true;");
    const auto paths = nlohmann::json{{"paths", {(*dir_ / file).string()}}}.dump();
    if (!app_->emit("shell:drag-drop", paths)) return false;
    return until("document.getElementById('vd-video').dataset.primed === '1'");
  }

  // Plays, waits for "playing" and for the time to move on, then seeks and waits for it to land.
  void plays_and_seeks() {
    // The listener is added before `play()` so that the event cannot slip past. The race only
    // bounds the wait; the verdict is the clock alone: from 0.2 s it must reach 0.7 s within 150
    // polls of 100 ms.
    EXPECT_EQ(
        eval("const v = document.getElementById('vd-video');"
             "const playing = new Promise((r) => v.addEventListener('playing', () => r(true), { "
             "once: true }));"
             "const from = v.currentTime; v.play();"
             "await Promise.race([playing, new Promise((r) => setTimeout(() => r(false), 15000))]);"
             "for (let i = 0; i < 150 && v.currentTime - from < 0.5; i++) await new Promise((r) => "
             "setTimeout(r, 100));"
             "return v.currentTime - from >= 0.5;"),
        "true");
    // Paused first, so that playback cannot carry the time away from the target: 5.05 passes, 5.2
    // does not.
    EXPECT_EQ(
        eval("const v = document.getElementById('vd-video'); v.pause();"
             "const seeked = new Promise((r) => v.addEventListener('seeked', () => r(true), { "
             "once: true }));"
             "v.currentTime = 5;"
             "await Promise.race([seeked, new Promise((r) => setTimeout(() => r(false), 15000))]);"
             "return Math.abs(v.currentTime - 5) < 0.1;"),
        "true");
  }

  static tessoru_test::Xvfb* xvfb_;
  static fs::path* dir_;
  // Declared before the router, so destroyed after it.
  tessoru::StateRegistry registry_;
  std::unique_ptr<tessoru_shell::Application> app_;
  std::unique_ptr<tessoru::Router> router_;
  tessoru_shell::Window* main_ = nullptr;
};

tessoru_test::Xvfb* MaterialMedia::xvfb_ = nullptr;
fs::path* MaterialMedia::dir_ = nullptr;

TEST_F(MaterialMedia, H264AacMp4PlaysAndSeeksFromTheMediaServer) {
  ASSERT_TRUE(open("clip.mp4")) << eval("return document.getElementById('vd-note').textContent;");
  EXPECT_EQ(eval("return document.getElementById('vd-video').src.startsWith('http://127.0.0.1:');"),
            "true");
  EXPECT_EQ(eval("return document.getElementById('vd-stage').classList.contains('audio');"),
            "false");
  plays_and_seeks();
}

TEST_F(MaterialMedia, WebmPlaysAndSeeksFromTheMediaServer) {
  ASSERT_TRUE(open("clip.webm")) << eval("return document.getElementById('vd-note').textContent;");
  plays_and_seeks();
}

TEST_F(MaterialMedia, AudioOnlyM4aGetsTheAudioLook) {
  ASSERT_TRUE(open("talk.m4a")) << eval("return document.getElementById('vd-note').textContent;");
  // The array reads: audio class set, audio panel shown, name hidden, and the title "talk" from
  // talk.m4a without its extension.
  EXPECT_EQ(
      eval("return [document.getElementById('vd-stage').classList.contains('audio'),"
           " document.getElementById('vd-audio').hidden, document.getElementById('vd-name').hidden,"
           " document.getElementById('vd-audio-title').textContent];"),
      R"([true,false,true,"talk"])");
}

// Not a check: the figures for the notes, on a 60 s 720p H.264 file.
TEST_F(MaterialMedia, MeasureWarmUpAndSeeks) {
  if (!std::getenv("TESSORU_MEASURE")) GTEST_SKIP() << "set TESSORU_MEASURE=1 to measure";
  const auto d = dir_->string();
  ASSERT_TRUE(
      ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440 -t 60 -c:v "
             "libx264 "
             "-preset veryfast -pix_fmt yuv420p -g 60 -c:a aac -movflags +faststart " +
             d + "/hd.mp4"));
  ASSERT_TRUE(open("hd.mp4"));
  // Both figures end when this call runs, so they include the polling delay in `open`.
  const auto warm =
      eval("return [performance.now() - window.__t0, performance.now() - window.__tm];");
  // The twelve targets jump back and forth inside the 60 s. Their pauses alone take 8.4 s of the
  // 20 s that `eval` allows. The comparator is needed because a plain sort orders numbers as text;
  // the median lies between the sixth and seventh values.
  const auto seeks = eval(
      "const v = document.getElementById('vd-video'); const out = [];"
      "for (const t of [31, 7, 52, 18, 44, 3, 58, 25, 12, 37, 49, 21]) {"
      "  const t0 = performance.now();"
      "  await new Promise((r) => { v.addEventListener('seeked', r, { once: true }); v.currentTime "
      "= t; });"
      "  out.push(performance.now() - t0); await new Promise((r) => setTimeout(r, 700)); }"
      "out.sort((a, b) => a - b); return out;");
  std::printf(
      "warm-up (drop to primed, metadata to primed) ms: %s\nseek-to-seeked ms, sorted: %s\n",
      warm.c_str(), seeks.c_str());
}

}  // namespace
