// One process per data root: uniqueness on the session bus, and an advisory lock in the root.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "shell/application.h"

namespace tessoru_shell {
namespace {

constexpr const char* kLockName = "tessoru.lock";

// A bus name per data root, so that separate homes never meet: "com.tessoru.app.r" and 16 hex
// digits of the root's SHA-256 (an element of an application id may not start with a digit).
std::string application_id(const std::string& identifier, const std::filesystem::path& root) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, root.c_str(), -1);
  std::string id = fmt::format("{}.r{}", identifier.empty() ? "com.tessoru.app" : identifier,
                               std::string(digest, 16));
  g_free(digest);
  return id;
}

}  // namespace

std::expected<InstanceRole, std::string> Application::claim_instance(
    const std::filesystem::path& root) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (bus) {
    const std::string id = application_id(options_.identifier, root);
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    if (g_application_register(G_APPLICATION(app), nullptr, &error)) {
      if (g_application_get_is_remote(G_APPLICATION(app))) {
        g_application_activate(G_APPLICATION(app));
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(app);
        g_object_unref(bus);
        return InstanceRole::kForwarded;
      }
      // A later start's request arrives here, on the main loop.
      g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         auto* shell = static_cast<Application*>(self);
                         if (shell->run_handler_) shell->run_handler_(RunEvent::kReopen);
                       }),
                       this);
      unique_app_ = app;
    } else {
      // A bus that refuses the name: the lock below still keeps the data root to one process.
      g_clear_error(&error);
      g_object_unref(app);
    }
    g_object_unref(bus);
  }

  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  const std::filesystem::path file = root / kLockName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", file.string(), std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return InstanceRole::kLocked;
    return std::unexpected(fmt::format("{}: {}", file.string(), std::strerror(err)));
  }
  instance_lock_ = fd;
  return InstanceRole::kPrimary;
}

void Application::release_instance() {
  if (instance_lock_ >= 0) ::close(instance_lock_);
  instance_lock_ = -1;
  if (!unique_app_) return;
  // The bus name goes with the connection; closing it now lets a new start take the name.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(unique_app_))) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }
  g_object_unref(unique_app_);
  unique_app_ = nullptr;
}

}  // namespace tessoru_shell
