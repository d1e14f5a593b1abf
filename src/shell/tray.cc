#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "base/log_hook.h"
#include "shell/application.h"

// After everything else: Xlib's macros (None, Status, ...) would clash with other headers.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tessoru_shell {

namespace {

// The indicator takes its image from a file: the PNG is written once to a private folder.
std::expected<std::string, std::string> write_icon(const std::string& id, const std::string& png) {
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("tessoru-tray-XXXXXX", &error);
  if (!dir) {
    std::string message = error ? error->message : "cannot create the tray icon folder";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  std::string folder = dir;
  g_free(dir);
  std::ofstream out(std::filesystem::path(folder) / (id + ".png"), std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (!out) return std::unexpected("cannot write the tray icon");
  return folder;
}

constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

// An XEmbed tray owns the manager selection of its screen.
bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", screen);
  const Atom selection = XInternAtom(x, name.c_str(), False);
  return XGetSelectionOwner(x, selection) != None;
}

}  // namespace

bool Application::tray_available() const {
  return tray_ && (tray_host_ || xembed_tray_present());
}

std::expected<void, std::string> Application::create_tray(TraySpec tray) {
  if (options_.headless) return {};
  if (tray_) return std::unexpected("the tray icon exists already");
  // Without a session bus there can be no tray host; the indicator library is not asked to try
  // (it misbehaves in that state).
  GError* bus_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (!bus) {
    tessoru_base::log_hook("[tessoru] 托盘不可用:没有会话总线({}),程序继续运行",
                           bus_error ? bus_error->message : "");
    g_clear_error(&bus_error);
    return {};
  }
  tray_watch_ = g_bus_watch_name_on_connection(
      bus, kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<Application*>(self)->tray_host_ = true;
      },
      +[](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<Application*>(self)->tray_host_ = false;
      },
      this, nullptr);
  g_object_unref(bus);
  const std::string icon_name = "tessoru-tray-" + tray.id;
  auto folder = write_icon(icon_name, tray.icon_png);
  if (!folder) return std::unexpected(folder.error());
  tray_icon_dir_ = *folder;

  AppIndicator* indicator = app_indicator_new_with_path(
      ("tessoru-" + tray.id).c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
      tray_icon_dir_.c_str());
  if (!indicator) return std::unexpected("cannot create the tray icon");
  app_indicator_set_title(indicator, tray.tooltip.c_str());

  tray_handler_ = std::move(tray.on_menu);
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : tray.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    if (!entry) {
      g_object_unref(indicator);
      return std::unexpected("cannot create the tray menu item " + item.id);
    }
    gtk_widget_set_sensitive(entry, item.enabled);
    g_object_set_data_full(G_OBJECT(entry), "tessoru-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
      auto* app = static_cast<Application*>(self);
      const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tessoru-id"));
      if (app->tray_handler_ && id) app->tray_handler_(id);
    }), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Without a tray host (no StatusNotifier watcher on the session bus) the icon is simply not
  // shown; the application goes on, reachable again by starting it.
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer) {
    if (!connected) tessoru_base::log_hook("[tessoru] 托盘不可用:没有托盘宿主,程序继续运行");
  }), nullptr);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray_ = indicator;
  return {};
}

}  // namespace tessoru_shell
