/*
 * Finds which assets are missing, downloads them and answers where they lie. ensure_and_resolve
 * handles the startup set: it tidies leftovers, resolves the paths, fetches the manifest once and
 * downloads the missing assets in turn, so one failed download does not hold back the rest.
 * ensure_one fetches a single model and returns its error to the caller. In both, a download is
 * followed by a second look on disk before "done" is reported.
 */
#include "assets/ensure.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <system_error>
#include <vector>

#include "assets/download.h"
#include "assets/manifest.h"

namespace tessoru_assets {
namespace fs = std::filesystem;
namespace {

// "asr-jp" is not among these; it is fetched through ensure_one.
constexpr std::array<std::string_view, 5> kStartupAssets = {"jp-speech", "kokoro", "dict",
                                                            "dict-zh", "unidic"};

// Asset-loader diagnostics go to standard error only, never to the log file.
void diagnose(std::string_view what, std::string_view error) {
  const std::string line = fmt::format("[tessoru-assets] {} 失败:{}\n", what, error);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Points the dictionaries at the assets root when they were missing where `resolve` looked, which
// is where a download puts them.
void point_missing_at_root(Paths& paths, bool dict_present, bool unidic_present,
                           const fs::path& root) {
  // The three files switch together on the one "dict" flag, whatever `resolve` answered for each:
  // with root /a they become /a/dict/jmdict.db, /a/dict/accent.db and /a/dict/grammar.db.
  if (!dict_present) {
    paths.jmdict = root / "dict" / "jmdict.db";
    paths.accent = root / "dict" / "accent.db";
    paths.grammar = root / "dict" / "grammar.db";
  }
  if (!unidic_present) paths.unidic = root / "unidic";
}

}  // namespace

Paths ensure_and_resolve(const fs::path& data_root, const ProgressFn& on_progress) {
  return ensure_and_resolve(data_root, on_progress, Limits{});
}

Paths ensure_and_resolve(const fs::path& data_root, const ProgressFn& on_progress,
                         const Limits& limits) {
  const fs::path root = assets_root(data_root);
  // What an interrupted run left must not count as present.
  tidy_leftovers(root);
  Paths paths = resolve(data_root);
  // Both flags are taken before any download and kept, since they record whether the first answer
  // of `resolve` was usable. Asked again later, they could change which paths are redirected.
  const bool dict_present = present("dict", paths, root);
  const bool unidic_present = present("unidic", paths, root);

  std::vector<std::string_view> missing;
  for (std::string_view name : kStartupAssets) {
    if (!present(name, paths, root)) missing.push_back(name);
  }
  // With nothing missing, no folder is created and no manifest is fetched.
  if (missing.empty()) return paths;

  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return paths;

  auto manifest = fetch_manifest(limits);
  if (!manifest) {
    diagnose("manifest", manifest.error());
    report(on_progress, "manifest", 0, 0, kError);
    return paths;
  }
  for (std::string_view name : missing) {
    const AssetEntry* entry = find_entry(*manifest, code(name));
    if (entry == nullptr) continue;
    auto fetched = download_asset(name, *entry, root, on_progress, limits);
    if (fetched) {
      // "done" only once the asset is where it will be looked for.
      Paths after = resolve(data_root);
      // Redirected just as the returned paths are, so the check looks where the caller will look.
      point_missing_at_root(after, dict_present, unidic_present, root);
      if (!present(name, after, root))
        fetched = std::unexpected(std::string("下载完成但资产没就位"));
    }
    if (fetched) {
      report(on_progress, std::string(name), entry->size, entry->size, kDone);
    } else {
      diagnose(name, fetched.error());
      report(on_progress, std::string(name), 0, 0, kError);
    }
  }
  // Done whether or not the downloads succeeded, so a returned dictionary path may name a file
  // that does not exist.
  point_missing_at_root(paths, dict_present, unidic_present, root);
  return paths;
}

std::expected<ModelSource, std::string> ensure_one(std::string_view name, const fs::path& data_root,
                                                   const ProgressFn& on_progress,
                                                   const Limits& limits) {
  if (name != "asr-jp") return std::unexpected(fmt::format("不认识的资产 {}", name));
  // A model already in place is answered at once, with no request and no "done" report.
  if (auto source = model_source(name, data_root)) return *source;
  const fs::path root = assets_root(data_root);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(ec.message());
  auto manifest = fetch_manifest(limits);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const AssetEntry* entry = find_entry(*manifest, code(name));
  if (entry == nullptr) return std::unexpected(std::string("服务器上还没有这份资产"));
  if (auto fetched = download_asset(name, *entry, root, on_progress, limits); !fetched)
    return std::unexpected(std::move(fetched.error()));
  // "done" only once the model is where it will be looked for.
  auto source = model_source(name, data_root);
  if (!source) return std::unexpected(std::string("下载完成但资产没就位"));
  report(on_progress, std::string(name), entry->size, entry->size, kDone);
  return *source;
}

}  // namespace tessoru_assets
