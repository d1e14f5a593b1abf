#pragma once
// The application's version, until the built-in configuration carries it.

#include <string_view>

namespace tessoru {

inline constexpr std::string_view kVersion = "0.5.6";

}  // namespace tessoru
