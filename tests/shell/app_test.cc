// The application binary under a private Xvfb: the main window's size, its minimum, the restored
// size, closing it (hidden only where a tray can bring it back), and one process per data root.

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool, ...) would break its templates.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/build_dirs.h"
#include "xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBin = tessoru_test::binary_dir().string() + "/bin/";

// Standard output and error go to `out` (or nowhere).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& out = "/dev/null") {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to `limit` for the process to end; its exit status, or nothing while it runs.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A private session bus (dbus-daemon), for as long as the object lives.
class SessionBus {
 public:
  SessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 2);
      const std::string fd = "--print-address=" + std::to_string(fds[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The bus address, or "" when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

struct Geometry {
  int x, y, width, height;
  bool viewable;
};

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new tessoru_test::Xvfb();
    if (xvfb_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
    display_ = XOpenDisplay(xvfb_->display().c_str());
    if (!display_) GTEST_SKIP() << "cannot open " << xvfb_->display();
    // Windows come and go while they are looked at; a vanished one is simply skipped.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display";
    home_ = fs::path(::testing::TempDir()) /
            ("tessoru-app-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    if (pid_ > 0 && !wait_exit(pid_, 0ms)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!home_.empty()) fs::remove_all(home_);
  }

  std::vector<std::string> env() const {
    std::vector<std::string> e{"HOME=" + home_.string(), "DISPLAY=" + xvfb_->display(),
                               "PATH=/usr/bin:/bin", "TESSORU_ASSETS_BASE=http://127.0.0.1:9",
                               "NO_AT_BRIDGE=1"};
    // No address and no autolaunch: the process runs without a session bus unless given one.
    e.push_back("DBUS_SESSION_BUS_ADDRESS=" + (bus_address_.empty() ? "disabled:" : bus_address_));
    return e;
  }

  void set_pref(const std::string& key, const std::string& value) {
    const pid_t p = spawn({kBin + "tessoru-invoke", "set_pref",
                           "{\"key\":\"" + key + "\",\"value\":\"" + value + "\"}"},
                          env());
    ASSERT_GT(p, 0);
    ASSERT_EQ(wait_exit(p, 30s), 0);
  }

  std::string get_pref(const std::string& key) {
    const fs::path out = home_ / "invoke.out";
    const pid_t p =
        spawn({kBin + "tessoru-invoke", "get_pref", "{\"key\":\"" + key + "\"}"}, env(), out);
    EXPECT_GT(p, 0);
    EXPECT_EQ(wait_exit(p, 30s), 0);
    return read_file(out);
  }

  void start() {
    pid_ = spawn({kBin + "tessoru"}, env());
    ASSERT_GT(pid_, 0);
  }

  // Waits until the window is shown (or hidden) as asked.
  bool wait_viewable(Window w, bool viewable, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (geometry(w).viewable != viewable) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Plays an XEmbed tray: owning the screen's tray selection is what makes one present.
  Window own_tray_selection() {
    Window owner = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), owner,
                       CurrentTime);
    XFlush(display_);
    return owner;
  }

  // The top-level window titled "tessoru" of the given size class (ignores GTK's tiny helpers).
  std::optional<Window> find_main() {
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned int n = 0;
    std::optional<Window> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n; ++i) {
      char* name = nullptr;
      XWindowAttributes a;
      if (XFetchName(display_, children[i], &name) && name && std::string(name) == "tessoru" &&
          XGetWindowAttributes(display_, children[i], &a) && a.width > 100) {
        found = children[i];
      }
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
  }

  Geometry geometry(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, w, &a);
    return {a.x, a.y, a.width, a.height, a.map_state == IsViewable};
  }

  // True once the window carries its icon: the setup step sets it in the same main-loop turn as it
  // applies the stored size and takes over the window's close requests.
  bool has_icon(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_ICON", False), 0, 1, False,
                           AnyPropertyType, &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return status == Success && items > 0;
  }

  // Waits for the main window to be shown and set up by the application's setup step.
  // The bound only ends a start that hangs: a first window waits for WebKit to start its processes.
  std::optional<Window> wait_main(std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (auto w = find_main(); w && geometry(*w).viewable && has_icon(*w)) return w;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // True once the page has painted: the pixel inside its side rail is neither the web view's white
  // background, black, nor the toolkit's window background (GTK's default theme fills a mapped
  // window with it until the web view first draws).
  bool page_painted(Window w) {
    const Geometry g = geometry(w);
    XImage* image = XGetImage(display_, w, 40, g.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel != 0xffffff && pixel != 0 && pixel != 0xf6f5f4;
  }

  void request_close(Window w) {
    Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(delete_window);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  static tessoru_test::Xvfb* xvfb_;
  static Display* display_;
  fs::path home_;
  std::string bus_address_;
  pid_t pid_ = -1;
};

tessoru_test::Xvfb* AppTest::xvfb_ = nullptr;
Display* AppTest::display_ = nullptr;

TEST_F(AppTest, MainWindowOpensCentredAt1000x800AndClosingWithoutATrayQuits) {
  set_pref("lookup_history", "kept");
  start();
  auto w = wait_main();
  ASSERT_TRUE(w) << "no window titled tessoru";
  const Geometry g = geometry(*w);
  EXPECT_EQ(g.width, 1000);
  EXPECT_EQ(g.height, 800);
  EXPECT_EQ(g.x, (1600 - 1000) / 2);
  EXPECT_EQ(g.y, (1200 - 800) / 2);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display_, *w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 760);
  EXPECT_EQ(hints.min_height, 560);

  // Nothing could bring a hidden window back: the close quits.
  const auto asked = std::chrono::steady_clock::now();
  request_close(*w);
  const auto status = wait_exit(pid_, 30s);
  ASSERT_TRUE(status) << "still running after a close with no tray";
  EXPECT_EQ(*status, 0);
  std::printf("exit %lld ms after the close\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - asked)
                                         .count()));
  pid_ = -1;
  EXPECT_TRUE(get_pref("lookup_history").ends_with("\nOK \"kept\"\n"));
}

// Libraries that only some features use are opened by those features: none of them is loaded
// by the time the first screen has painted.
TEST_F(AppTest, FirstScreenPaintsWithoutTheLibrariesOpenedOnFirstUse) {
  start();
  auto w = wait_main();
  ASSERT_TRUE(w) << "no window titled tessoru";
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!page_painted(*w) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(page_painted(*w)) << "the page never painted";

  const std::string maps = read_file("/proc/" + std::to_string(pid_) + "/maps");
  ASSERT_NE(maps.find("libgtk-3.so"), std::string::npos) << "not the maps of the application";
  for (const char* lazy :
       {"/libavformat.so", "/libavcodec.so", "/libavutil.so", "/libswresample.so"}) {
    EXPECT_EQ(maps.find(lazy), std::string::npos) << lazy << " is loaded at start";
  }
}

TEST_F(AppTest, CloseWithMinimizeAndNoTrayIconifiesTheWindow) {
  set_pref("close_action", "minimize");
  start();
  auto w = wait_main();
  ASSERT_TRUE(w);
  // GTK asks the window manager to iconify through a message to the root window.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  const Atom change_state = XInternAtom(display_, "WM_CHANGE_STATE", False);
  request_close(*w);
  bool iconify = false;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!iconify && std::chrono::steady_clock::now() < end) {
    while (!iconify && XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      iconify = e.type == ClientMessage && e.xclient.message_type == change_state &&
                e.xclient.window == *w && e.xclient.data.l[0] == IconicState;
    }
    if (!iconify) std::this_thread::sleep_for(20ms);
  }
  XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
  EXPECT_TRUE(iconify) << "no iconify request for the main window";
  EXPECT_FALSE(wait_exit(pid_, 0ms)) << "the close must keep the application running";
}

TEST_F(AppTest, WithATrayCloseHidesAndASecondStartShowsTheFirstWindow) {
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  bus_address_ = bus.address();
  const Window tray = own_tray_selection();
  start();
  auto w = wait_main();
  ASSERT_TRUE(w);
  request_close(*w);
  EXPECT_TRUE(wait_viewable(*w, false)) << "the close must hide the window";
  EXPECT_FALSE(wait_exit(pid_, 0ms)) << "the application must stay in the tray";

  const pid_t second = spawn({kBin + "tessoru"}, env());
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second, 30s), 0);
  EXPECT_TRUE(wait_viewable(*w, true)) << "the second start must show the first window";
  EXPECT_FALSE(wait_exit(pid_, 0ms));
  XDestroyWindow(display_, tray);
  XFlush(display_);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TEST_F(AppTest, WithoutASessionBusASecondStartSaysSoAndEnds) {
  start();
  ASSERT_TRUE(wait_main());
  const fs::path out = home_ / "second.out";
  const pid_t second = spawn({kBin + "tessoru"}, env(), out);
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second, 30s), 1);
  const std::string said = read_file(out);
  EXPECT_NE(said.find("已经在运行"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(wait_exit(pid_, 0ms)) << "the first process must keep running";
}

TEST_F(AppTest, StoredSizeIsRestoredWithinTheLimits) {
  struct Case {
    const char* stored;
    int width, height;
  };
  for (const Case& c : {Case{"1280x800", 1280, 800}, Case{"759x800", 1000, 800}}) {
    set_pref("window_size", c.stored);
    start();
    auto w = wait_main();
    ASSERT_TRUE(w) << c.stored;
    // The setup step applies the stored size after the window is shown; on a busy machine that
    // can take a while, so wait for the size itself (a wrong size still fails at the bound).
    Geometry g = geometry(*w);
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         g.width != c.width && std::chrono::steady_clock::now() < end;
         g = geometry(*w)) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(g.width, c.width) << c.stored;
    EXPECT_EQ(g.height, c.height) << c.stored;
    EXPECT_EQ(g.x, (1600 - c.width) / 2) << c.stored;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

TEST_F(AppTest, CloseWithExitActionEndsTheProcessAndSavesTheSize) {
  set_pref("close_action", "exit");
  start();
  auto w = wait_main();
  ASSERT_TRUE(w);
  XResizeWindow(display_, *w, 1100, 700);
  XFlush(display_);
  // The server sends the application the resize before the close request sent after it, so the
  // close sees the new size; only the server's own view is awaited here.
  for (const auto end = std::chrono::steady_clock::now() + 20s;
       geometry(*w).width != 1100 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  request_close(*w);
  const auto status = wait_exit(pid_, 30s);
  ASSERT_TRUE(status) << "still running after the close";
  EXPECT_EQ(*status, 0);
  pid_ = -1;
  // The next start restores the size saved on the close (applied once the window is shown).
  start();
  auto again = wait_main();
  ASSERT_TRUE(again);
  Geometry g = geometry(*again);
  for (const auto end = std::chrono::steady_clock::now() + 20s;
       g.width != 1100 && std::chrono::steady_clock::now() < end; g = geometry(*again)) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(g.width, 1100);
  EXPECT_EQ(g.height, 700);
}

}  // namespace
