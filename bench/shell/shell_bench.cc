// The shell under a private Xvfb: process start to the page's first paint in the window, and the
// round trip of a trivial command from the page through the router and back.
//
// First paint is seen from outside: the window's pixels are read until the page's side rail
// shows. A mapped GTK window shows the toolkit's own window background at that spot before the
// web view has drawn anything; that moment is reported apart as the window being shown.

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

// The pixel inside the page's side rail, in the first window wide enough to be the main one.
enum class Rail { kNothing, kWindowShown, kPagePainted };

Rail rail_state(Display* display) {
  // GTK's default theme fills a window with this colour until its child draws.
  constexpr unsigned long kToolkitBackground = 0xf6f5f4;
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int n = 0;
  Rail state = Rail::kNothing;
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return state;
  for (unsigned int i = 0; i < n && state == Rail::kNothing; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.width < 500) continue;
    XImage* image = XGetImage(display, children[i], 40, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) continue;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    if (pixel != 0xffffff && pixel != 0)
      state = pixel == kToolkitBackground ? Rail::kWindowShown : Rail::kPagePainted;
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return state;
}

struct Paint {
  double window_shown;  // seconds to the window's own background
  double page_painted;  // seconds to the page's side rail
};

// Times from starting a process to its window showing and to the first paint of the page's side
// rail; nothing when the page never painted. The process is killed afterwards.
template <class Start>
std::optional<Paint> time_to_paint(Display* display, Start start_it) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_it();
  std::optional<double> shown;
  bool painted = false;
  auto since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (since_start() < 20) {
    const Rail state = rail_state(display);
    if (state != Rail::kNothing && !shown) shown = since_start();
    if ((painted = state == Rail::kPagePainted)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double elapsed = since_start();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server forget the window
  if (!painted) return std::nullopt;
  return Paint{shown.value_or(elapsed), elapsed};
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
    const auto paint = time_to_paint(display, [&] { return start_app(home); });
    fs::remove_all(home);
    if (!paint) return state.SkipWithError("the page never painted");
    state.SetIterationTime(paint->page_painted);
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

// The application's own page in the minimal window: index.html with its style sheets written in
// and its scripts left out. Beside it the application's first paint shows what the application
// adds (process, shell, page scheme, scripts) to the drawing of the page itself.
fs::path same_page(const fs::path& dir) {
  const fs::path web = tessoru_test::source_dir() / "web";
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  std::string html = read(web / "index.html");
  const std::string link = "<link rel=\"stylesheet\" href=\"/";
  for (std::size_t at; (at = html.find(link)) != std::string::npos;) {
    const std::size_t name = at + link.size();
    const std::size_t end = html.find('"', name);
    const std::size_t close = html.find('>', end);
    if (end == std::string::npos || close == std::string::npos) break;
    html.replace(at, close + 1 - at, "<style>" + read(web / html.substr(name, end - name)) + "</style>");
  }
  const std::string script = "<script type=\"module\" src=\"/main.js\"></script>";
  if (const auto at = html.find(script); at != std::string::npos) html.erase(at, script.size());
  const fs::path page = dir / "same.html";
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
// turn (A B A B) so that both see the same machine; each keeps one home for all its starts, so
// both find the caches their earlier starts left, as a learner's start does. The iteration time is
// the application's page paint; the counters give both medians and their ratio, for the page
// painted and for the window shown, and the minimal window's paint of the application's own page
// (`same_page_ms`, started in the same turns) with the application's ratio to it.
void BM_FirstPaintBesideMinimalWindow(benchmark::State& state) {
  Display* display = XOpenDisplay(xvfb().display().c_str());
  if (!display) return state.SkipWithError("no display");
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  const fs::path home = bench_home::make_home(0);
  const fs::path app_home = bench_home::make_home(0);
  const fs::path page = minimal_page(home);
  const fs::path own_page = same_page(home);
  const std::string minimal = tessoru_test::binary_dir().string() + "/bin/bench-minimal-window";
  std::vector<double> app, anchor, same, app_shown, anchor_shown;
  for (auto _ : state) {
    const auto a = time_to_paint(display, [&] { return start_app(app_home); });
    const auto b = time_to_paint(display, [&] {
      return start_process({minimal, page.string()}, home);
    });
    const auto c = time_to_paint(display, [&] {
      return start_process({minimal, own_page.string()}, home);
    });
    if (!a || !b || !c) {
      state.SkipWithError("a page never painted");
      break;
    }
    app.push_back(a->page_painted);
    anchor.push_back(b->page_painted);
    same.push_back(c->page_painted);
    app_shown.push_back(a->window_shown);
    anchor_shown.push_back(b->window_shown);
    state.SetIterationTime(a->page_painted);
  }
  fs::remove_all(home);
  fs::remove_all(app_home);
  XCloseDisplay(display);
  if (app.empty()) return;
  state.counters["app_ms"] = median(app) * 1000;
  state.counters["minimal_ms"] = median(anchor) * 1000;
  state.counters["ratio"] = median(app) / median(anchor);
  state.counters["same_page_ms"] = median(same) * 1000;
  state.counters["same_page_ratio"] = median(app) / median(same);
  state.counters["app_window_ms"] = median(app_shown) * 1000;
  state.counters["minimal_window_ms"] = median(anchor_shown) * 1000;
  state.counters["window_ratio"] = median(app_shown) / median(anchor_shown);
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
