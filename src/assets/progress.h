#pragma once
// Progress of an asset download, handed to a callback on the downloading thread.

#include <cstdint>
#include <functional>
#include <string>

namespace tessoru_assets {

// One progress report. Phases: 0 download, 1 verify, 2 extract, 3 done, 4 error.
struct Progress {
  std::string id;  // the asset name, or "manifest" for a failed manifest fetch
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::uint8_t phase = 0;
};

enum Phase : std::uint8_t { kDownload = 0, kVerify = 1, kExtract = 2, kDone = 3, kError = 4 };

// The page's name of a phase number ("download" ... "error"; "error" for an unknown number).
const char* phase_name(std::uint8_t phase);

using ProgressFn = std::function<void(Progress)>;

// Calls the callback, when there is one.
void report(const ProgressFn& callback, std::string id, std::uint64_t received, std::uint64_t total,
            std::uint8_t phase);

}  // namespace tessoru_assets
