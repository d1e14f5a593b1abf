#pragma once
// The tray icon's image, built into the program.

#include <string_view>

namespace tessoru {

std::string_view tray_icon_png();

}  // namespace tessoru
