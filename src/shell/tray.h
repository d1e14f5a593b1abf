#pragma once
// The tray icon with its menu, through Ayatana AppIndicator (a StatusNotifier item).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_shell {

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

struct TraySpec {
  std::string id;
  std::string icon_png;  // PNG bytes
  bool icon_is_template = false;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(std::string_view item_id)> on_menu;  // main thread
};

}  // namespace tessoru_shell
