#pragma once
// The capture permission's pure parts: the state the page is told, where the guide window goes,
// its texts script, and what the guide's icon drags.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/router/command_context.h"
#include "platform/capture_platform.h"

namespace tessoru::capture_perm {

inline constexpr std::string_view kGranted = "granted";
inline constexpr std::string_view kMissing = "missing";
inline constexpr std::string_view kMisplaced = "misplaced";
// This desktop cannot capture at all: the page keeps the capture row hidden.
inline constexpr std::string_view kUnsupported = "unsupported";

inline constexpr std::string_view kGuideLabel = "perm";
inline constexpr int kGuideWidth = 400;
inline constexpr int kGuideHeight = 168;
inline constexpr std::string_view kNoBundle = "找不到 tessoru.app";

// The state for an executable at `exe` (nothing when it cannot be found) and the given trust. A
// copy run from a mounted volume or a translocated download is misplaced whatever the trust,
// since a grant to it does not last.
std::string_view permission_state(const std::optional<std::string>& exe,
                                  tessoru_platform::capture::Trust trust);

// What the guide's icon drags: the application bundle holding the executable (its folder's
// parent's parent, when that ends in ".app"), else the executable itself; "找不到 tessoru.app"
// when a level is missing.
std::expected<std::filesystem::path, std::string> drag_item(
    const std::optional<std::filesystem::path>& exe);

// The guide's top-left corner in logical points: centred, 110 points above the bottom edge of the
// primary monitor; (200, 200) without one.
std::pair<double, double> guide_position(const std::optional<MonitorInfo>& monitor);

// "window.__PERM_TEXT = {...};" with the texts as compact JSON; the serialiser's error text when
// they cannot be written.
std::expected<std::string, std::string> guide_init_script(const nlohmann::json& texts);

// The running executable's path, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

}  // namespace tessoru::capture_perm
