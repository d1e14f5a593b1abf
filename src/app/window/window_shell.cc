/*
 * Turns calls on the application handle into work on the desktop shell's main thread. Calls that
 * need an answer about a window or monitor go through on_main, which blocks the caller until the
 * main thread has run them; reveal_main and file drags are posted and return at once. Windows are
 * known by label and looked up again inside each task, so a handle can outlive its window. A
 * restart is only a flag plus a request to leave the loop.
 */
#include "app/window/window_shell.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <future>

#include "app/state/builtin_config.h"
#include "app/state/page_asset_table.h"
#include "app/window/window_events.h"
#include "shell/file_drag.h"

namespace tessoru {
namespace {

class ShellWindowHandle : public WindowHandle {
 public:
  ShellWindowHandle(tessoru_shell::Application& shell, std::string label)
      : shell_(shell), label_(std::move(label)) {}
  std::string label() const override { return label_; }
  // Queued for the main thread: a drag that cannot start is only reported on standard error.
  std::expected<void, std::string> start_file_drag(const std::string& path) override {
    // The label and path are copied because the task may run after this handle and the caller's
    // string are gone. The shell is held by reference and must outlive the queue.
    shell_.post([&shell = shell_, label = label_, path] {
      auto started = drag_from(shell, label, path);
      if (!started) {
        std::fprintf(stderr, "[tessoru] 拖动授权图标失败:%s\n", started.error().c_str());
        std::fflush(stderr);
      }
    });
    return {};
  }

 private:
  static std::expected<void, std::string> drag_from(tessoru_shell::Application& shell,
                                                    const std::string& label,
                                                    const std::string& path) {
    // The window may have closed between posting and running, so the lookup belongs here and not
    // in the caller.
    auto* window = shell.find_window(label);
    if (!window) return std::unexpected("the window " + label + " is gone");
    // A missing icon does not stop the drag; it goes on with an empty view.
    auto icon = find_page_asset("/app-icon.png");
    return tessoru_shell::start_file_drag(GTK_WIDGET(window->gtk_window()), path,
                                          icon ? std::string_view(*icon) : std::string_view());
  }

  tessoru_shell::Application& shell_;
  std::string label_;
};

// Runs `fn` on the main thread and waits for its result (at once when already there).
template <class F>
auto on_main(tessoru_shell::Application& shell, F fn) -> decltype(fn()) {
  // Posting and then waiting on the main thread would deadlock, since the loop could not reach the
  // task.
  if (shell.on_main_thread()) return fn();
  std::promise<decltype(fn())> done;
  auto result = done.get_future();
  // Capturing by reference works because get() keeps this frame alive until the value is set. The
  // caller must not hold a lock that the main thread needs meanwhile.
  shell.post([&] { done.set_value(fn()); });
  return result.get();
}

}  // namespace

bool ShellApp::emit(std::string_view name, std::string_view payload_json) { return shell_.emit(name, payload_json); }

std::expected<void, std::string> ShellApp::open_window(const WindowSpec& request) {
  return on_main(shell_, [&]() -> std::expected<void, std::string> {
    if (shell_.headless()) return std::unexpected("no windows in headless mode: " + request.label);
    // A label names at most one window here: a second request brings the existing one forward and
    // ignores its own page, title, size and position.
    if (auto* existing = shell_.find_window(request.label)) {
      existing->show();
      existing->unminimize();
      existing->focus();
      return {};
    }
    tessoru_shell::WindowSpec settings;
    settings.label = request.label;
    settings.page = request.page;
    settings.title = request.title.empty() ? builtin_config().product_name : request.title;
    settings.width = request.width;
    settings.height = request.height;
    // Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11. Without a position the
    // shell's default stays.
    if (request.position) {
      settings.position = {static_cast<int>(std::lround(request.position->first)),
                           static_cast<int>(std::lround(request.position->second))};
    }
    settings.init_script = request.init_script;
    auto* window = shell_.create_window(settings);
    if (!window) return std::unexpected("cannot open the window " + request.label);
    if (request.always_on_top) gtk_window_set_keep_above(window->gtk_window(), TRUE);
    return {};
  });
}

bool ShellApp::show_window(std::string_view label) {
  return on_main(shell_, [&] {
    auto* window = shell_.find_window(label);
    if (window) window->show();
    return window != nullptr;
  });
}

void ShellApp::reveal_main() {
  // The qualified name picks the free function; a bare reveal_main would find this member.
  shell_.post([&shell = shell_] { tessoru::reveal_main(shell); });
}

std::optional<MonitorInfo> ShellApp::primary_monitor() {
  return on_main(shell_, [&]() -> std::optional<MonitorInfo> {
    if (shell_.headless()) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports geometry in application pixels, so a width of 1920 at scale 2 is answered as
    // 3840 device pixels.
    return MonitorInfo{static_cast<double>(scale), static_cast<std::uint32_t>(area.width * scale),
                       static_cast<std::uint32_t>(area.height * scale)};
  });
}

bool ShellApp::close_window(std::string_view label) {
  return on_main(shell_, [&] {
    auto* window = shell_.find_window(label);
    if (!window) return false;
    // Destroys the widget directly, so no delete-event handler can veto the closing.
    gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
    return true;
  });
}

std::shared_ptr<WindowHandle> ShellApp::window(std::string_view label) {
  // Only proves that the window exists now; it may close before the handle is used.
  const bool exists = on_main(shell_, [&] { return shell_.find_window(label) != nullptr; });
  if (!exists) return nullptr;
  return std::make_shared<ShellWindowHandle>(shell_, std::string(label));
}

void ShellApp::restart() {
  // Set before the exit request, so that the flag is already true when the loop ends.
  restart_ = true;
  shell_.request_exit(0);
}

}  // namespace tessoru
