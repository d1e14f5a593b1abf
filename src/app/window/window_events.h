#pragma once
// The main window's life beside the tray: its remembered size, the close that hides unless the
// learner chose "exit", the focus sync, the tray menu, and the exit request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "shell/application.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

class AppHandle;

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPrefWindowSize = "window_size";
inline constexpr std::string_view kPrefCloseAction = "close_action";
inline constexpr std::int64_t kFocusSyncSpacing = 120;  // seconds

// A stored `window_size`: maximised, or an inner size in logical pixels within the limits.
struct Maximized {};
using WindowSize = std::variant<Maximized, std::pair<double, double>>;
// Nothing for an absent, malformed or out-of-range value.
std::optional<WindowSize> parse_window_size(std::string_view value);
// The value to store for a window: "max" when maximised, else "{w}x{h}" of the physical inner size
// divided by the scale factor (below 0.1, or not a number, counts as 0.1), rounded half away from
// zero. Nothing when the size is unknown or empty.
std::optional<std::string> window_size_value(bool maximized, double scale,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> physical);

// Shows, un-minimises and focuses the main window; nothing when there is none.
void reveal_main(tessoru_shell::Application& shell);
// Stores the window's size preference (nothing without a store).
void save_window_size(tessoru_shell::Window& window, tessoru_store::SqliteStore* store);
// Applies the stored size preference to the window, centred (nothing without a store or value).
void restore_window_size(tessoru_shell::Window& window, tessoru_store::SqliteStore* store);

// What closing the main window does. With a tray it hides the window unless the learner chose
// "exit". Without one a hidden window could never come back: the close quits, or, when the
// learner chose to keep it running ("minimize"), it only iconifies the window.
enum class CloseOutcome { kExit, kHide, kIconify };
CloseOutcome close_outcome(bool has_store, const std::optional<std::string>& close_action,
                           bool tray_available);

// True when a focus at `now` (Unix seconds) should start a focus sync; then records `now`.
bool take_focus_sync_slot(std::int64_t now);

// The tray icon with its menu ("show", "quit"). An undecodable image fails with "解码托盘图标".
std::expected<void, std::string> build_tray(tessoru_shell::Application& shell);
// Sets the window icon, restores the size and attaches the close and focus handling.
void prepare_main_window(tessoru_shell::Application& shell, tessoru_shell::Window& window,
                         std::shared_ptr<AppHandle> app);
// The run-event handler: the exit request saves the size and runs the final sync; a reopen reveals
// the main window.
void on_run_event(tessoru_shell::Application& shell, const std::shared_ptr<AppHandle>& app,
                  tessoru_shell::RunEvent event);

}  // namespace tessoru
