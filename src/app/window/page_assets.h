#pragma once
// The serving of the embedded page's files to the windows, with the content security policy
// completed per load.

#include <string>
#include <string_view>
#include <vector>

#include "app/state/page_asset_table.h"
#include "shell/http_response.h"

namespace tessoru {

// The policy of one HTML page completed for one load: fresh nonces written into `html` in place of
// the placeholders, and the nonce and hash sources added to the policy. Answers the header value.
std::string complete_policy(std::string_view policy, std::string& html, const std::vector<std::string>& hashes);

// Answers one request of a window (or of the loopback bridge) for a page file under `origin`.
tessoru_shell::HttpResponse serve_page_request(const PageAssetTable& table, std::string_view policy,
                                               std::string_view url, std::string_view origin);
// The same over the embedded table and the built-in policy.
tessoru_shell::HttpResponse serve_page_request(std::string_view url, std::string_view origin);

}  // namespace tessoru
