// The shell under a private Xvfb: process start to the page's first paint in the window, and the
// round trip of a trivial command from the page through the router and back.
//
// First paint is seen from outside: the window's pixels are read until the page's side rail
// (not white) shows where the window only had its white background before.

#include <benchmark/benchmark.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/builtin_config.h"
#include "app/window/page_assets.h"
#include "fixtures/build_dirs.h"
#include "shell/application.h"
#include "shell/shell_test_util.h"
#include "shell/xvfb.h"

#include "big_home.h"

namespace {

namespace fs = std::filesystem;

tessoru_test::Xvfb& xvfb() {
  static tessoru_test::Xvfb server;
  return server;
}

pid_t start_process(const std::vector<std::string>& args, const fs::path& home) {
  const std::string home_env = "HOME=" + home.string(), display_env = "DISPLAY=" + xvfb().display();
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char* envp[] = {const_cast<char*>(home_env.c_str()), const_cast<char*>(display_env.c_str()),
                  const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TESSORU_ASSETS_BASE=http://127.0.0.1:9"),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

pid_t start_app(const fs::path& home) {
  return start_process({tessoru_test::binary_dir().string() + "/bin/tessoru"}, home);
}

// The pixel inside the page's side rail: not white once the page has painted.
bool rail_painted(Display* display) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int n = 0;
  bool painted = false;
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return false;
  for (unsigned int i = 0; i < n && !painted; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.width < 500) continue;
    XImage* image = XGetImage(display, children[i], 40, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) continue;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    painted = (pixel & 0xffffff) != 0xffffff && (pixel & 0xffffff) != 0;
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return painted;
}

// Seconds from starting a process to the first paint of its window's side rail; nothing when it
// never painted. The process is killed afterwards.
template <class Start>
std::optional<double> time_to_paint(Display* display, Start start_it) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_it();
  bool painted = false;
  while (!(painted = rail_painted(display)) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server forget the window
  if (!painted) return std::nullopt;
  return std::chrono::duration<double>(elapsed).count();
}

// With 0 or 50,000 saved words (the same dictionaries in both homes), so that the cost of a large
// word list at start-up can be read off.
void BM_ProcessStartToFirstPaint(benchmark::State& state) {
  Display* display = XOpenDisplay(xvfb().display().c_str());
  if (!display) return state.SkipWithError("no display");
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  const auto words = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    const fs::path home = bench_home::make_home(words);
    const auto seconds = time_to_paint(display, [&] { return start_app(home); });
    fs::remove_all(home);
    if (!seconds) return state.SkipWithError("the page never painted");
    state.SetIterationTime(*seconds);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_ProcessStartToFirstPaint)->Arg(0)->Arg(50'000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The page for the minimal window: a side rail like the application's, the application's style
// sheets, and its scripts as inert text, so that the page is as large as the application's own
// (the scripts are carried but not run: without the back end they would only fail).
fs::path minimal_page(const fs::path& dir) {
  std::string css, js;
  const fs::path web = tessoru_test::source_dir() / "web";
  for (const auto& entry : fs::recursive_directory_iterator(web)) {
    if (!entry.is_regular_file() || entry.path().string().find("/vendor/") != std::string::npos)
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto ext = entry.path().extension();
    if (ext == ".css") css += text;
    if (ext == ".js" || ext == ".mjs" || ext == ".html") js += text;
  }
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><style>" + css +
      "</style></head><body style=\"margin:0\"><div style=\"position:fixed;left:0;"
      "top:0;bottom:0;width:72px;background:#26303d\"></div><script type=\"text/plain\">";
  for (char c : js) html += c == '<' ? std::string("&lt;") : std::string(1, c);
  html += "</script></body></html>";
  const fs::path page = dir / "minimal.html";
  std::ofstream(page, std::ios::binary) << html;
  return page;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0.0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The application's first paint (no saved words) and a minimal WebKitGTK window's, started in
// turn (A B A B) so that both see the same machine; the iteration time is the application's, the
// counters give both medians and their ratio.
void BM_FirstPaintBesideMinimalWindow(benchmark::State& state) {
  Display* display = XOpenDisplay(xvfb().display().c_str());
  if (!display) return state.SkipWithError("no display");
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  const fs::path home = bench_home::make_home(0);
  const fs::path page = minimal_page(home);
  const std::string minimal = tessoru_test::binary_dir().string() + "/bin/bench-minimal-window";
  std::vector<double> app, anchor;
  for (auto _ : state) {
    const fs::path app_home = bench_home::make_home(0);
    const auto a = time_to_paint(display, [&] { return start_app(app_home); });
    fs::remove_all(app_home);
    const auto b = time_to_paint(display, [&] {
      return start_process({minimal, page.string()}, home);
    });
    if (!a || !b) return state.SkipWithError("a page never painted");
    app.push_back(*a);
    anchor.push_back(*b);
    state.SetIterationTime(*a);
  }
  fs::remove_all(home);
  XCloseDisplay(display);
  state.counters["app_ms"] = median(app) * 1000;
  state.counters["minimal_ms"] = median(anchor) * 1000;
  state.counters["ratio"] = median(app) / median(anchor);
}
BENCHMARK(BM_FirstPaintBesideMinimalWindow)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_CommandRoundTrip(benchmark::State& state) {
  setenv("DISPLAY", xvfb().display().c_str(), 1);
  std::unique_ptr<tessoru::Router> router;
  const auto& config = tessoru::builtin_config();
  tessoru_shell::AppOptions options;
  options.capability = config.capabilities.front().shell();
  options.page_server = [](std::string_view url, std::string_view origin) { return tessoru::serve_page_request(url, origin); };
  options.commands = [&router](tessoru_base::ipc::Call call) { router->route_or_reject(std::move(call)); };
  auto app = tessoru_shell::Application::create(std::move(options));
  if (!app) return state.SkipWithError(app.error().c_str());
  tessoru::Router::Options router_options;
  router_options.app = std::make_shared<tessoru::HeadlessApp>("0.5.6");
  router = std::make_unique<tessoru::Router>(std::move(router_options));
  auto* window = (*app)->create_window(config.windows.front());
  tessoru_test::run_until([&] {
    auto r = tessoru_test::page_eval(window->web_view(), "return document.readyState === 'complete' && !!window.__TESSORU__;");
    return r && *r == "true";
  });
  constexpr int kCalls = 200;
  const std::string loop = "const t0 = performance.now();"
                           "for (let i = 0; i < " + std::to_string(kCalls) + "; ++i) await window.__TESSORU__.invoke('app_version', {});"
                           "return performance.now() - t0;";
  for (auto _ : state) {
    auto ms = tessoru_test::page_eval(window->web_view(), loop);
    if (!ms) return state.SkipWithError(ms.error().c_str());
    state.SetIterationTime(std::stod(*ms) / 1000.0 / kCalls);
  }
}
BENCHMARK(BM_CommandRoundTrip)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
