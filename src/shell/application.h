#pragma once
// The desktop shell: GTK 3 windows hosting WebKitGTK web views, the application's page scheme
// tessoru://localhost/, the command and event bridge, the tray, and the loopback test bridge.
//
// Everything here runs on the main thread (the thread that calls `run`) unless a member says
// otherwise. Commands go to the installed command sink on the main thread; a reply settled on
// another thread is carried back to the main thread before it reaches the page.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ipc.h"
#include "shell/capability.h"
#include "shell/http_response.h"
#include "shell/tray.h"
#include "shell/window.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tessoru_shell {

class TestBridge;

// The origin and scheme the application's pages live under in a window.
inline constexpr std::string_view kPageScheme = "tessoru";
inline constexpr std::string_view kPageOrigin = "tessoru://localhost";
inline constexpr std::string_view kIpcScheme = "tessoru-ipc";

using CommandSink = std::function<void(tessoru_base::ipc::Call)>;

enum class RunEvent { kReady, kExitRequested, kReopen };

// What a start finds when it claims its data root (see Application::claim_instance).
enum class InstanceRole {
  kPrimary,    // this process serves the data root
  kForwarded,  // another process serves it and was asked to show its window: this one ends
  kLocked,     // another process holds the data root's lock and could not be reached
};

struct AppOptions {
  std::string product_name;
  std::string version;
  std::string identifier;
  PageServer page_server;
  CommandSink commands;
  Capability capability;
  bool headless = false;         // no display, no window: the main loop and the test bridge only
  std::string test_bridge;       // "127.0.0.1:PORT" to start the loopback bridge, else ""
  std::string test_bridge_file;  // where "PORT TOKEN" is written
  // How long a bridge connection may take to deliver its request.
  std::chrono::milliseconds test_bridge_read_timeout{10'000};
  // Read the three settings above from TESSORU_HEADLESS, TESSORU_TEST_BRIDGE and
  // TESSORU_TEST_BRIDGE_FILE.
  void from_environment();
};

class Application {
 public:
  // Opens the display (unless headless) and starts the test bridge when asked.
  static std::expected<std::unique_ptr<Application>, std::string> create(AppOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool headless() const { return options_.headless; }
  const AppOptions& options() const { return options_; }

  // Creates a window showing `settings.page`; nothing in headless mode or when the label is taken.
  Window* create_window(const WindowSpec& settings);
  Window* find_window(std::string_view label) const;
  std::vector<Window*> windows() const;

  // Makes this process the only one serving the data root `root`. On a session bus the
  // application is unique there under a name derived from the root: a later start asks the
  // first to show its window (the first sees kReopen) and answers kForwarded. The first process
  // also holds an advisory lock on a file in the root, which is all there is without a bus: a
  // later start then answers kLocked. An error only when the lock file cannot be used at all.
  std::expected<InstanceRole, std::string> claim_instance(const std::filesystem::path& root);
  // Gives the claim up at once, before the process replaces itself with a new start.
  void release_instance();

  // Builds the tray icon. A missing tray host is logged, never an error; headless mode has none.
  std::expected<void, std::string> create_tray(TraySpec settings);
  // True while the tray icon has a place to show: a StatusNotifier host on the session bus, or an
  // XEmbed system tray on the screen (where the indicator falls back to a status icon).
  bool tray_available() const;

  // Sends an event to every page listening to it, in every window and on the test bridge.
  // Callable from any thread; the delivery happens on the main thread. False for an invalid name.
  bool emit(std::string_view event, std::string_view payload_json);
  tessoru_base::ipc::EventSink event_sink();

  // Queues `fn` for the main thread, also when called there: tasks run in the order they were
  // posted, each on a later turn of the default main context.
  static void post(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs the event loop: `setup` runs once when the loop is ready (an error stops the loop and is
  // answered), then the handler receives kReady; the loop then runs until an exit request.
  // Answers the exit code.
  std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> setup,
                                      std::function<void(RunEvent)> handler);
  // Asks the application to exit: the run-event handler sees kExitRequested, then the loop ends.
  void request_exit(int code);

  // The loopback test bridge, or nullptr when it is off.
  TestBridge* test_bridge() const { return bridge_.get(); }

  // Routes one call from a page (main thread): the shell's own commands are checked against the
  // capability and answered here, every other command goes to the command sink.
  void dispatch(tessoru_base::ipc::Call call, bool local_page);

  // Keeps a bytes answer until the page fetches it once; answers its id (main thread).
  std::string stash_bytes(std::string bytes);

 private:
  friend class Window;
  explicit Application(AppOptions options);
  std::expected<void, std::string> init();
  void answer_builtin(const tessoru_base::ipc::Call& call, Window* window);
  void deliver(const std::string& event, const std::string& payload_json, const std::string& target);
  void window_destroyed(Window* window);
  void register_schemes();
  // Posts `fn`, dropped if this application is gone before the main loop gets to it.
  void post_while_alive(std::function<void()> fn);

  AppOptions options_;
  std::thread::id main_thread_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  std::unique_ptr<TestBridge> bridge_;
  void* tray_ = nullptr;  // AppIndicator*
  unsigned tray_watch_ = 0;  // watch of the StatusNotifier host's bus name
  bool tray_host_ = false;
  std::string tray_icon_dir_;
  std::function<void(std::string_view)> tray_handler_;
  std::function<void(RunEvent)> run_handler_;
  int exit_code_ = 0;
  void* unique_app_ = nullptr;  // GtkApplication* registered on the session bus
  int instance_lock_ = -1;      // descriptor holding the data root's lock
  bool exiting_ = false;
  // Bytes answers waiting for the page to fetch them, by one-time id.
  std::map<std::string, std::string, std::less<>> pending_bytes_;
  std::uint64_t next_bytes_id_ = 1;
  // Expires with the application: tasks it posted for itself check it first.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

// True for event names made of ASCII letters, digits and "-", "/", ":", "_" (not empty).
bool valid_event_name(std::string_view name);

}  // namespace tessoru_shell
