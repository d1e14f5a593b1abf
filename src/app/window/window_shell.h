#pragma once
// The application handle over the desktop shell: what commands see of the windows.

#include <atomic>
#include <memory>

#include "app/router/command_context.h"
#include "shell/application.h"

namespace tessoru {

class ShellApp : public AppHandle {
 public:
  ShellApp(tessoru_shell::Application& shell, std::string version)
      : shell_(shell), version_(std::move(version)) {}

  std::string package_version() const override { return version_; }
  bool emit(std::string_view name, std::string_view payload_json) override;
  std::expected<void, std::string> open_window(const WindowSpec& request) override;
  bool show_window(std::string_view label) override;
  bool close_window(std::string_view label) override;
  void reveal_main() override;
  std::optional<MonitorInfo> primary_monitor() override;
  std::shared_ptr<WindowHandle> window(std::string_view label) override;
  void restart() override;

  tessoru_shell::Application& shell() { return shell_; }
  // True once a restart was asked for; main starts the program again after the loop ends.
  bool restart_requested() const { return restart_.load(); }

 private:
  tessoru_shell::Application& shell_;
  std::string version_;
  std::atomic<bool> restart_{false};
};

}  // namespace tessoru
