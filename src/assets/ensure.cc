#include "assets/ensure.h"

#include <fmt/format.h>

#include "base/http.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessoru_assets {
namespace {

constexpr std::string_view kBuiltinBase = "https://assets.tessoru.app/v1";
constexpr std::array<const char*, 5> kStartupAssets = {"jp-speech", "kokoro", "dict", "dict-zh",
                                                       "unidic"};

// Reading the manifest and downloading archives are not wired in yet: a manifest that can be
// fetched is still treated as unusable, so every missing asset stays missing and loading goes on
// with the resolved paths.
std::expected<void, std::string> fetch_manifest() {
  const std::string url = fmt::format("{}/manifest.json", asset_base());
  tessoru_base::http::Options options;
  options.user_agent = "tessoru/0.0.0";
  auto client = tessoru_base::http::Client::create(options);
  if (!client) return std::unexpected(client.error().message);
  auto response = client->get(url);
  if (!response)
    return std::unexpected(fmt::format("拉 manifest({}): {}", url, response.error().message));
  if (response->status >= 400) {
    return std::unexpected(
        fmt::format("拉 manifest({}): {}", url, tessoru_base::http::status_text(response->status)));
  }
  return std::unexpected(std::string("资产下载尚未接入"));
}

void report(const ProgressFn& cb, std::string id, std::uint64_t received, std::uint64_t total,
            std::uint8_t phase) {
  if (cb) cb(Progress{std::move(id), received, total, phase});
}

}  // namespace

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
    default:
      return "error";
  }
}

std::string asset_base() {
  const char* v = std::getenv("TESSORU_ASSETS_BASE");
  if (v != nullptr && valid_utf8(v)) return v;
  return std::string(kBuiltinBase);
}

Paths ensure_and_resolve(const std::filesystem::path& data_root, const ProgressFn& on_progress) {
  Paths paths = resolve(data_root);
  const std::filesystem::path root = assets_root(data_root);

  std::vector<const char*> missing;
  for (const char* name : kStartupAssets) {
    if (!present(name, paths, root)) missing.push_back(name);
  }
  if (missing.empty()) return paths;

  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) return paths;

  if (auto manifest = fetch_manifest(); !manifest) {
    std::fprintf(stderr, "[tessoru-assets] %s 失败:%s\n", "manifest", manifest.error().c_str());
    report(on_progress, "manifest", 0, 0, kError);
    return paths;
  }
  return paths;
}

}  // namespace tessoru_assets
