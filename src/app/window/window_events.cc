/*
 * Ties the main window to the stored preferences, the tray and the sync. prepare_main_window
 * restores the size and installs the handler that, on a close, saves the size, starts a background
 * sync and then acts on close_outcome. on_run_event saves the size again and runs the final sync
 * when an exit is requested. The store is looked up afresh through the registry for each event,
 * and the time of the last automatic sync is shared through LAST_AUTO_SYNC.
 */
#include "app/window/window_events.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/state/app_state.h"
#include "app/state/page_asset_table.h"
#include "app/state/state_registry.h"
#include "app/sync/sync_threads.h"
#include "app/sync/sync_triggers.h"
#include "app/window/tray_icon.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

// A decimal floating-point number over the whole text: optional sign, digits, fraction, exponent.
std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars accepts a leading "-" but no "+", so one "+" is taken off here. A second sign
  // is refused, or "+-5" would be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  auto [next, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || next != end) return std::nullopt;
  return value;
}

tessoru_store::SqliteStore* current_store() {
  auto state = app_state_registry().get();
  return state ? state->store.get() : nullptr;
}

bool decodes(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The steps run in this order because closing completes the decoding, so data cut short can
  // still fail there. The pixbuf belongs to the loader; only its presence is tested.
  const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader);
  // gdk-pixbuf warns when a loader is released without having been closed. Closing one that is
  // already closed does nothing.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return ok;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<WindowSize> parse_window_size(std::string_view value) {
  if (value == "max") return Maximized{};
  const auto x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_decimal(value.substr(0, x));
  const auto height = parse_decimal(value.substr(x + 1));
  if (!width || !height) return std::nullopt;
  // Written as a negated range so that NaN, which std::from_chars can read, fails it too.
  // "760x560" is the smallest size accepted, and 10000 is already too large on either side.
  if (!(*width >= 760 && *width < 10000 && *height >= 560 && *height < 10000)) return std::nullopt;
  return std::pair<double, double>(*width, *height);
}

std::optional<std::string> window_size_value(bool maximized, double scale,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> physical) {
  if (maximized) return "max";
  // The negated test also catches NaN. At scale 1.5, an inner size of 1801 by 1200 is stored as
  // "1201x800". The limits of parse_window_size are not applied here, so a value written may still
  // be ignored on restore.
  if (!(scale >= 0.1)) scale = 0.1;
  if (!physical || physical->first == 0 || physical->second == 0) return std::nullopt;
  return fmt::format("{}x{}", static_cast<std::uint64_t>(std::round(physical->first / scale)),
                     static_cast<std::uint64_t>(std::round(physical->second / scale)));
}

void reveal_main(tessoru_shell::Application& shell) {
  tessoru_shell::Window* main = shell.find_window(kMainWindow);
  if (!main) return;
  // The window may have been hidden or iconified by an earlier close, so both are undone before it
  // is given the focus.
  main->show();
  main->unminimize();
  main->focus();
}

void save_window_size(tessoru_shell::Window& window, tessoru_store::SqliteStore* store) {
  if (!store) return;
  auto value = window_size_value(window.is_maximized(), window.scale_factor(), window.inner_size());
  // An unknown or empty size leaves the stored preference as it was.
  if (value) store->set_pref(kPrefWindowSize, *value);
}

void restore_window_size(tessoru_shell::Window& window, tessoru_store::SqliteStore* store) {
  if (!store) return;
  const auto stored = store->get_pref(kPrefWindowSize);
  if (!stored) return;
  const auto size = parse_window_size(*stored);
  if (!size) return;
  if (std::holds_alternative<Maximized>(*size)) {
    window.maximize();
    return;
  }
  const auto [width, height] = std::get<std::pair<double, double>>(*size);
  window.set_size(width, height);
  window.center();
}

CloseOutcome close_outcome(bool has_store, const std::optional<std::string>& close_action,
                           bool tray_available) {
  // Without a store the preference counts as unset. "exit" is tested first because it holds with
  // or without a tray. "minimize" makes a difference only without a tray: with one, it hides the
  // window like an unset preference.
  const std::string_view action = has_store && close_action ? std::string_view(*close_action) : "";
  if (action == "exit") return CloseOutcome::kExit;
  if (tray_available) return CloseOutcome::kHide;
  return action == "minimize" ? CloseOutcome::kIconify : CloseOutcome::kExit;
}

bool take_focus_sync_slot(std::int64_t now) {
  // After a sync recorded at 1000, a focus at 1119 is refused and one at 1120 passes. A refused
  // focus does not move the recorded time, so frequent focusing cannot put the next sync off.
  if (now - LAST_AUTO_SYNC.load(std::memory_order_relaxed) < kFocusSyncSpacing) return false;
  LAST_AUTO_SYNC.store(now, std::memory_order_relaxed);
  return true;
}

std::expected<void, std::string> build_tray(tessoru_shell::Application& shell) {
  tessoru_shell::TraySpec tray;
  tray.id = "main";
  tray.icon_png = std::string(tray_icon_png());
  if (!decodes(tray.icon_png)) return std::unexpected("解码托盘图标");
  tray.icon_is_template = true;
  tray.tooltip = "tessoru";
  tray.menu = {{"show", "显示 tessoru", true}, {"quit", "退出", true}};
  // The ids must match those in `menu` above. The callback keeps a reference to `shell`, which
  // must therefore outlive the tray.
  tray.on_menu = [&shell](std::string_view id) {
    if (id == "show") {
      reveal_main(shell);
    } else if (id == "quit") {
      shell.request_exit(0);
    }
  };
  return shell.create_tray(std::move(tray));
}

void prepare_main_window(tessoru_shell::Application& shell, tessoru_shell::Window& window,
                         std::shared_ptr<AppHandle> app) {
  if (auto icon = find_page_asset("/app-icon.png")) window.set_icon_png(*icon);
  restore_window_size(window, current_store());
  // The handler holds `shell` and `window` by reference, so both must outlive it, while its copy
  // of `app` shares ownership.
  window.on_event([&shell, &window, app = std::move(app)](tessoru_shell::WindowEvent& event) {
    using Kind = tessoru_shell::WindowEventKind;
    if (event.kind == Kind::kCloseRequested) {
      tessoru_store::SqliteStore* store = current_store();
      save_window_size(window, store);
      sync_in_background(app, "关闭");
      // Read at each close, so a changed preference applies without a restart.
      const auto action = store ? store->get_pref(kPrefCloseAction) : std::nullopt;
      switch (close_outcome(store != nullptr, action, shell.tray_available())) {
        case CloseOutcome::kExit:
          shell.request_exit(0);
          return;
        case CloseOutcome::kHide:
          // Without this flag the close would go ahead and there would be no window left to
          // reveal.
          event.prevent_close = true;
          window.hide();
          return;
        case CloseOutcome::kIconify:
          event.prevent_close = true;
          window.iconify();
          return;
      }
    } else if (event.kind == Kind::kFocused) {
      if (take_focus_sync_slot(unix_now())) sync_in_background(app, "聚焦");
    }
  });
}

void on_run_event(tessoru_shell::Application& shell, const std::shared_ptr<AppHandle>& app,
                  tessoru_shell::RunEvent event) {
  switch (event) {
    case tessoru_shell::RunEvent::kExitRequested:
      // The tray's "quit" requests the exit without a close event, so the size has to be saved
      // here as well.
      if (auto* main = shell.find_window(kMainWindow)) save_window_size(*main, current_store());
      final_sync_on_exit(app);
      break;
    case tessoru_shell::RunEvent::kReopen:
      reveal_main(shell);
      break;
    case tessoru_shell::RunEvent::kReady:
      break;
  }
}

}  // namespace tessoru
