#pragma once
// Fetching the start-up assets that are missing, with progress reports, and answering the paths.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "assets/paths.h"

namespace tessoru_assets {

// One progress report. Phases: 0 download, 1 verify, 2 extract, 3 done, 4 error.
struct Progress {
  std::string id;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::uint8_t phase = 0;
};

enum Phase : std::uint8_t { kDownload = 0, kVerify = 1, kExtract = 2, kDone = 3, kError = 4 };

// The page's name of a phase number ("download" ... "error"; "error" for an unknown number).
const char* phase_name(std::uint8_t phase);

using ProgressFn = std::function<void(Progress)>;

// The asset server base: TESSORU_ASSETS_BASE verbatim when set to valid UTF-8 (even empty), else
// the built-in HTTPS origin followed by "/v1".
std::string asset_base();

// Checks "jp-speech", "kokoro", "dict", "dict-zh" and "unidic", fetches those not present and
// answers the resolved paths. Never fails: failures go to standard error and to the callback as
// phase-4 reports. The callback runs synchronously on the calling thread.
Paths ensure_and_resolve(const std::filesystem::path& data_root, const ProgressFn& on_progress);

}  // namespace tessoru_assets
