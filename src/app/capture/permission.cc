#include "app/capture/permission.h"

#include <algorithm>
#include <system_error>

#include "base/unicode.h"

namespace tessoru::capture_perm {

namespace cap = tessoru_platform::capture;

std::string_view permission_state(const std::optional<std::string>& exe, cap::Trust trust) {
  if (exe &&
      (exe->find("/AppTranslocation/") != std::string::npos || exe->starts_with("/Volumes/")))
    return kMisplaced;
  switch (trust) {
    case cap::Trust::kTrusted:
      return kGranted;
    case cap::Trust::kNotYet:
      return kMissing;
    case cap::Trust::kUnavailable:
      break;
  }
  return kUnsupported;
}

std::expected<std::filesystem::path, std::string> drag_item(
    const std::optional<std::filesystem::path>& exe) {
  if (!exe) return std::unexpected(std::string(kNoBundle));
  std::filesystem::path level = *exe;
  for (int i = 0; i < 3; ++i) {
    if (!level.has_parent_path() || level.parent_path() == level || !level.has_relative_path())
      return std::unexpected(std::string(kNoBundle));
    level = level.parent_path();
  }
  if (level.extension() == ".app") return level;
  return *exe;
}

std::pair<double, double> guide_position(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return {200, 200};
  const double s = std::max(monitor->scale, 0.1);
  const double x = (monitor->width / s - kGuideWidth) * 0.5;
  const double y = std::max(monitor->height / s - kGuideHeight - 110, 0.0);
  return {x, y};
}

std::expected<std::string, std::string> guide_init_script(const nlohmann::json& texts) {
  try {
    return "window.__PERM_TEXT = " + texts.dump() + ";";
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace tessoru::capture_perm
