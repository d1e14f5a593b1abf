#pragma once
// The asset server: its base URL, the HTTP client that talks to it and the manifest it publishes.

#include <expected>
#include <string>
#include <string_view>

#include "assets/limits.h"
#include "assets/manifest.h"
#include "base/http.h"

namespace tessoru_assets {

// TESSORU_ASSETS_BASE verbatim when set to valid UTF-8 (even empty), else the built-in HTTPS
// origin followed by "/v1". URLs are the base, "/" and a file name.
std::string asset_base();

// The refusal of a base that would fetch over plain http from a host off this machine, or nothing.
std::optional<std::string> insecure_base_refusal(std::string_view url);

// A blocking client with the user agent "tessoru/0.0.0" and the limits' time-outs.
std::expected<tessoru_base::http::Client, std::string> client(const Limits& limits = {});

// GET {base}/manifest.json, at most `manifest_bytes` within `manifest_timeout`, parsed strictly.
std::expected<Manifest, std::string> fetch_manifest(const Limits& limits = {});

}  // namespace tessoru_assets
