/*
 * Keeps the window list and restart flag of the headless application, both guarded by one mutex,
 * and passes events on to emit_json. Windows are shared pointers, so one handed out by window()
 * outlives its removal by close_window.
 */
#include "app/router/command_context.h"

#include <algorithm>
#include <utility>

#include "app/router/events.h"

namespace tessoru {

bool AppHandle::emit(std::string_view name, std::string_view payload_json) {
  return emit_json(name, payload_json);
}

// Only reports whether the window exists; showing it is left to overrides.
bool AppHandle::show_window(std::string_view label) { return window(label) != nullptr; }

std::expected<void, std::string> HeadlessApp::open_window(const WindowSpec& window) {
  return std::unexpected("no windows in headless mode: " + window.label);
}

bool HeadlessApp::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w->label() == label; });
  if (it == windows_.end()) return false;
  // Removes the first match only, as add_window accepts repeated labels.
  windows_.erase(it);
  return true;
}

std::shared_ptr<WindowHandle> HeadlessApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

void HeadlessApp::restart() {
  std::lock_guard lock(mutex_);
  restart_requested_ = true;
}

void HeadlessApp::add_window(std::shared_ptr<WindowHandle> window) {
  // A null entry would be dereferenced by the label searches.
  if (!window) return;
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}

bool HeadlessApp::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_requested_;
}

}  // namespace tessoru
