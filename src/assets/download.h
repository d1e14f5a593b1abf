#pragma once
// Downloading one asset archive: streamed to "{archive}.part" in the assets root while it is
// hashed, verified, then kept (enciphered archive) or unpacked (gzip tar).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "assets/limits.h"
#include "assets/manifest.h"
#include "assets/progress.h"

namespace tessoru_assets {

// An archive name names a file directly in the assets root: not empty, no "/" or "\", not "." or
// "..", no control character.
bool valid_archive_name(std::string_view archive);

// Removes what an interrupted or failed download left in the root: temporary files, and staging
// folders of unpacks that did not finish (a staging folder whose unpack was complete is moved into
// place instead). Archives this process is fetching at the time are left alone.
void tidy_leftovers(const std::filesystem::path& root);

// Fetches {base}/{archive} for the named asset, reporting "download" at most once per 2 MiB (and
// for every chunk once the total is reached) and "extract" before unpacking.
std::expected<void, std::string> download_asset(std::string_view name, const AssetEntry& entry,
                                                const std::filesystem::path& root,
                                                const ProgressFn& on_progress,
                                                const Limits& limits = {});

}  // namespace tessoru_assets
