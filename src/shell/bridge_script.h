#pragma once
// The page-side bridge: the script that defines `window.__TESSORU__` (invoke, listen) before the
// page's own scripts run.

#include <string_view>

namespace tessoru_shell {

// Over the web view's script-message handler "tessoru" (bytes by fetch to tessoru-ipc://).
std::string_view native_bridge_script();

// Over HTTP to the loopback test bridge: fetch POST /ipc/<cmd> and server-sent events at /events.
// For the page tests its global also has `__listening(event)`: how many handlers an event sent now
// would reach.
std::string_view http_bridge_script();

// Name of the web view's script-message handler.
inline constexpr const char* kMessageHandler = "tessoru";

// Tells the shell the page's theme (the root element's data-theme) whenever it changes, over the
// handler below, so that the shell's own dialogs can follow it.
std::string_view theme_watch_script();
inline constexpr const char* kThemeHandler = "tessoruTheme";

}  // namespace tessoru_shell
