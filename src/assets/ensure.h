#pragma once
// Fetching the assets that are missing, with progress reports, and answering the paths.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "assets/client.h"
#include "assets/limits.h"
#include "assets/paths.h"
#include "assets/progress.h"

namespace tessoru_assets {

// Checks "jp-speech", "kokoro", "dict", "dict-zh" and "unidic", fetches those not present and
// answers the resolved paths. Never fails: failures go to standard error and to the callback as
// "error" reports. The callback runs synchronously on the calling thread.
Paths ensure_and_resolve(const std::filesystem::path& data_root, const ProgressFn& on_progress);
Paths ensure_and_resolve(const std::filesystem::path& data_root, const ProgressFn& on_progress,
                         const Limits& limits);

// Makes the named model ("asr-jp" only) present, downloading it when needed, and answers where it
// lives; failures are answered, not reported.
std::expected<ModelSource, std::string> ensure_one(std::string_view name,
                                                   const std::filesystem::path& data_root,
                                                   const ProgressFn& on_progress,
                                                   const Limits& limits = {});

}  // namespace tessoru_assets
