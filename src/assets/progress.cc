/*
 * Names download phases and forwards progress reports to an optional callback.
 */
#include "assets/progress.h"

namespace tessoru_assets {

const char* phase_name(std::uint8_t phase) {
  switch (phase) {
    case kDownload:
      return "download";
    case kVerify:
      return "verify";
    case kExtract:
      return "extract";
    case kDone:
      return "done";
    // kError lands here together with any number outside the enum.
    default:
      return "error";
  }
}

void report(const ProgressFn& callback, std::string id, std::uint64_t received, std::uint64_t total,
            std::uint8_t phase) {
  // Calling an empty std::function would throw.
  if (callback) callback(Progress{std::move(id), received, total, phase});
}

}  // namespace tessoru_assets
