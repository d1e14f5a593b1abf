#pragma once
// A response the shell hands to a window or to the loopback bridge: status, headers, body.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessoru_shell {

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case-insensitive), or "" when there is none.
  std::string_view header(std::string_view name) const;
};

// Serves one page request: the full request URL and the origin the page lives under (for example
// "tessoru://localhost"); answers the response to send.
using PageServer = std::function<HttpResponse(std::string_view url, std::string_view origin)>;

}  // namespace tessoru_shell
