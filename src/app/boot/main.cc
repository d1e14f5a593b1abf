// The process entry: prepares the environment, materialises the built-in configuration, builds
// the desktop shell with the command router, and hands the main thread to the event loop.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/boot/setup.h"
#include "app/router/events.h"
#include "app/router/router.h"
#include "app/settings/updater.h"
#include "app/state/builtin_config.h"
#include "app/state/data_root.h"
#include "app/state/env.h"
#include "app/window/page_assets.h"
#include "app/window/window_events.h"
#include "app/window/window_shell.h"
#include "base/sqlite_setup.h"
#include "base/threads.h"
#include "platform/capture.h"
#include "shell/application.h"

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message, int status = 1) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status);
}

// The inference runtime is opened from ORT_DYLIB_PATH; a library shipped beside the executable
// is named there unless the variable is already set.
void point_at_bundled_runtime() {
  if (std::getenv("ORT_DYLIB_PATH")) return;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return;
  const auto library = exe.parent_path() / "libonnxruntime.so.1";
  if (!std::filesystem::is_regular_file(library, ec)) return;
  if (setenv("ORT_DYLIB_PATH", library.c_str(), 1) != 0) fatal("failed to set ORT_DYLIB_PATH");
}

void materialise_configuration() {
  std::atomic<bool> finished{false};
  auto thread = tessoru_base::spawn_thread("tessoru-config", [&finished] {
    tessoru::generate_context();
    finished.store(true, std::memory_order_release);
  }, kConfigStack);
  if (!thread) fatal("unable to create thread with 8MiB stack");
  thread->join();
  if (!finished.load(std::memory_order_acquire)) {
    fatal("the generated configuration failed during creation", 101);
  }
}

}  // namespace

int main(int, char** argv) {
  // Before GTK and WebKit start, which may open SQLite connections of their own.
  tessoru_base::configure_sqlite();
  tessoru_platform::prepare_capture_threads();  // the capture's own X connections live beside GTK's
  tessoru::copy_legacy_env();
  point_at_bundled_runtime();
  materialise_configuration();
  const tessoru::BuiltinConfig& config = tessoru::builtin_config();

  std::unique_ptr<tessoru::Router> router;
  tessoru_shell::AppOptions options;
  options.from_environment();
  options.product_name = config.product_name;
  options.version = config.version_text;
  options.identifier = config.identifier;
  options.capability = config.capabilities.front().shell();
  options.page_server = [](std::string_view url, std::string_view origin) {
    return tessoru::serve_page_request(url, origin);
  };
  options.commands = [&router](tessoru_base::ipc::Call call) { router->route_or_reject(std::move(call)); };

  auto shell = tessoru_shell::Application::create(std::move(options));
  if (!shell) fatal("error while running tessoru: " + shell.error());
  tessoru_shell::Application& app = **shell;
  // Two windowed processes on one data root would write one store and run two sync timers.
  // Headless runs (tests, many at once on separate homes) stay out of this.
  if (!app.headless()) {
    const std::filesystem::path root = tessoru::expected_data_root(tessoru::home_dir());
    auto role = app.claim_instance(root);
    if (role && *role == tessoru_shell::InstanceRole::kForwarded) return 0;
    if (role && *role == tessoru_shell::InstanceRole::kLocked) {
      fatal(fmt::format("[tessoru] tessoru 已经在运行(数据目录 {}),本次启动退出", tessoru::display_path(root)));
    }
    if (!role) std::fprintf(stderr, "[tessoru] 单实例锁不可用(%s),照常启动\n", role.error().c_str());
  }
  auto handle = std::make_shared<tessoru::ShellApp>(app, config.version_text);
  tessoru::Router::Options router_options;
  router_options.app = handle;
  router = std::make_unique<tessoru::Router>(std::move(router_options));
  tessoru::install_event_sink(app.event_sink());
  for (const auto& window : config.windows) app.create_window(window);

  auto setup = [&]() -> std::expected<void, std::string> {
    tessoru::SetupOptions setup_options;
    setup_options.build_tray = [&app] { return tessoru::build_tray(app); };
    if (app.find_window(tessoru::kMainWindow)) {
      setup_options.prepare_main_window = [&app, handle] {
        if (auto* main = app.find_window(tessoru::kMainWindow)) tessoru::prepare_main_window(app, *main, handle);
      };
    }
    setup_options.reveal_main = [&app] { app.post([&app] { tessoru::reveal_main(app); }); };
    auto done = tessoru::run_setup(handle, std::move(setup_options));
    if (!done) return std::unexpected(done.error());
    return {};
  };
  auto code = app.run(setup, [&](tessoru_shell::RunEvent event) { tessoru::on_run_event(app, handle, event); });
  if (!code) fatal("error while running tessoru: " + code.error());
  if (handle->restart_requested()) {
    app.release_instance();
    execv(tessoru::updater::restart_executable().c_str(), argv);
    fatal("error while running tessoru: restart failed");
  }
  return *code;
}
