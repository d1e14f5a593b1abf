#pragma once
// The page-side bridge: the script that defines `window.__TESSORU__` (invoke, listen) before the
// page's own scripts run.

#include <string_view>

namespace tessoru_shell {

// Over the web view's script-message handler "tessoru" (bytes by fetch to tessoru-ipc://).
std::string_view native_bridge_script();

// Over HTTP to the loopback test bridge: fetch POST /ipc/<cmd> and server-sent events at /events.
std::string_view http_bridge_script();

// Name of the web view's script-message handler.
inline constexpr const char* kMessageHandler = "tessoru";

}  // namespace tessoru_shell
