#pragma once
// The context inputs that commands receive besides their arguments: the application handle and the
// calling window. The desktop shell implements them over its windows; the command driver and the
// tests use the headless implementation below.

#include <expected>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessoru {

// A window the application may open besides the main one (the permission guide).
struct WindowSpec {
  std::string label;  // "perm"
  std::string page;   // page path inside the embedded assets, e.g. "perm.html"
  std::string title;
  int width = 0;
  int height = 0;
  bool always_on_top = false;
  // Top-left corner in logical points; none centres the window.
  std::optional<std::pair<double, double>> position;
  // Runs at document start in this window only, before the page's own scripts ("" for none).
  std::string init_script;
};

// The primary monitor: its scale factor and its size in physical pixels.
struct MonitorInfo {
  double scale = 1.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window whose web view sent a call.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;
  // Starts a system drag of the file or folder at `path` from this window.
  virtual std::expected<void, std::string> start_file_drag(const std::string& path) = 0;
};

// The application handle.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The application's version string.
  virtual std::string package_version() const = 0;
  // Broadcasts an event to every page; false when the name is not valid.
  virtual bool emit(std::string_view name, std::string_view payload_json);
  // Opens (or brings forward, when one with that label exists) a secondary window.
  virtual std::expected<void, std::string> open_window(const WindowSpec& window) = 0;
  // Shows the window with that label, without focusing or un-minimising it; false when there is
  // none.
  virtual bool show_window(std::string_view label);
  // Closes the window with that label; false when there is none.
  virtual bool close_window(std::string_view label) = 0;
  // Shows, un-minimises and focuses the main window; nothing when there is none.
  virtual void reveal_main() {}
  // The primary monitor; nothing when there is none or it cannot be told.
  virtual std::optional<MonitorInfo> primary_monitor() { return std::nullopt; }
  // The window with that label, or null (a web view without a window of its own).
  virtual std::shared_ptr<WindowHandle> window(std::string_view label) = 0;
  // Restarts the application (after an update was installed).
  virtual void restart() = 0;
};

// An application without windows: the command driver and the tests. Window requests fail with a
// plain text, restart requests are recorded, events go through the installed event sink.
class HeadlessApp : public AppHandle {
 public:
  explicit HeadlessApp(std::string version) : version_(std::move(version)) {}

  std::string package_version() const override { return version_; }
  std::expected<void, std::string> open_window(const WindowSpec& window) override;
  bool close_window(std::string_view label) override;
  std::shared_ptr<WindowHandle> window(std::string_view label) override;
  void restart() override;

  // Windows that tests make visible to `window()`.
  void add_window(std::shared_ptr<WindowHandle> window);
  bool restart_requested() const;

 private:
  std::string version_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WindowHandle>> windows_;
  bool restart_requested_ = false;
};

}  // namespace tessoru
