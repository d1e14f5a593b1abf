/*
 * Works out where the assets live and fetches their manifest. `fetch_manifest()` ties the other
 * functions together: it builds the URL from the base, has it checked before any connection is
 * made, creates a client, downloads into memory under a size cap and parses the result. Failures
 * come back as messages meant for display.
 */
#include "assets/client.h"

#include <fmt/format.h>

#include <cstdlib>

#include "assets/paths.h"
#include "assets/size_label.h"

namespace tessoru_assets {
namespace {

constexpr std::string_view kBuiltinBase = "https://assets.tessoru.app/v1";

}  // namespace

std::string asset_base() {
  const char* v = std::getenv("TESSORU_ASSETS_BASE");
  if (v != nullptr && valid_utf8(v)) return v;
  return std::string(kBuiltinBase);
}

// A returned string means the caller must stop; an empty optional means it may go on.
std::optional<std::string> insecure_base_refusal(std::string_view url) {
  if (!tessoru_base::http::is_plain_http_to_remote(url)) return std::nullopt;
  return std::string("资产地址必须用 https(明文 http 只允许本机回环地址)");
}

std::expected<tessoru_base::http::Client, std::string> client(const Limits& limits) {
  tessoru_base::http::Options options;
  options.user_agent = "tessoru/0.0.0";
  options.connect_timeout = limits.connect_timeout;
  options.low_speed_bytes = limits.low_speed_bytes;
  options.low_speed_time = limits.low_speed_time;
  options.buffer_size = 256 * 1024;  // downloads arrive in chunks of at most 256 KiB
  auto c = tessoru_base::http::Client::create(std::move(options));
  if (!c) return std::unexpected(std::move(c.error().message));
  return std::move(*c);
}

std::expected<Manifest, std::string> fetch_manifest(const Limits& limits) {
  const std::string url = fmt::format("{}/manifest.json", asset_base());
  if (auto refused = insecure_base_refusal(url))
    return std::unexpected(fmt::format("拉 manifest({}): {}", url, *refused));
  auto http = client(limits);
  if (!http) return std::unexpected(std::move(http.error()));

  auto request = tessoru_base::http::Request::get(url);
  request.timeout = limits.manifest_timeout;
  std::string body;
  bool too_big = false;
  auto fetched = http->download(request, [&](std::string_view chunk) {
    // Comparing with the room left cannot wrap around, since `body` never grows past the limit.
    // With a limit of 100 and 90 bytes held, a chunk of 11 is refused and one of 10 still fits.
    if (chunk.size() > limits.manifest_bytes - body.size()) {
      too_big = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  // Tested before `fetched`, so that a download stopped by the callback is reported as too large
  // and not with the client's own message.
  if (too_big) {
    return std::unexpected(
        fmt::format("拉 manifest({}): 清单超过 {}", url, size_label(limits.manifest_bytes)));
  }
  if (!fetched)
    return std::unexpected(fmt::format("拉 manifest({}): {}", url, fetched.error().message));
  auto manifest = parse_manifest(body);
  if (!manifest) return std::unexpected(fmt::format("解析 manifest: {}", manifest.error()));
  return manifest;
}

}  // namespace tessoru_assets
