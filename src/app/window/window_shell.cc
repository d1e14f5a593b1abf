#include "app/window/window_shell.h"

#include <gtk/gtk.h>

#include <future>

#include "app/state/builtin_config.h"
#include "app/window/window_events.h"

namespace tessoru {
namespace {

class ShellWindowHandle : public WindowHandle {
 public:
  explicit ShellWindowHandle(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  std::expected<void, std::string> start_file_drag(const std::string&) override {
    // Dragging the application into a system permission list is a macOS flow; this desktop has
    // no such list.
    return std::unexpected("file drag is not available on this desktop");
  }

 private:
  std::string label_;
};

// Runs `fn` on the main thread and waits for its result (at once when already there).
template <class F>
auto on_main(tessoru_shell::Application& shell, F fn) -> decltype(fn()) {
  if (shell.on_main_thread()) return fn();
  std::promise<decltype(fn())> done;
  auto result = done.get_future();
  shell.post([&] { done.set_value(fn()); });
  return result.get();
}

}  // namespace

bool ShellApp::emit(std::string_view name, std::string_view payload_json) { return shell_.emit(name, payload_json); }

std::expected<void, std::string> ShellApp::open_window(const WindowSpec& request) {
  return on_main(shell_, [&]() -> std::expected<void, std::string> {
    if (shell_.headless()) return std::unexpected("no windows in headless mode: " + request.label);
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
    auto* window = shell_.create_window(settings);
    if (!window) return std::unexpected("cannot open the window " + request.label);
    if (request.always_on_top) gtk_window_set_keep_above(window->gtk_window(), TRUE);
    return {};
  });
}

bool ShellApp::close_window(std::string_view label) {
  return on_main(shell_, [&] {
    auto* window = shell_.find_window(label);
    if (!window) return false;
    gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
    return true;
  });
}

std::shared_ptr<WindowHandle> ShellApp::window(std::string_view label) {
  const bool exists = on_main(shell_, [&] { return shell_.find_window(label) != nullptr; });
  if (!exists) return nullptr;
  return std::make_shared<ShellWindowHandle>(std::string(label));
}

void ShellApp::restart() {
  restart_ = true;
  shell_.request_exit(0);
}

}  // namespace tessoru
