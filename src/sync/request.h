#pragma once
// The one way a call reaches the backend: the client key in `apikey` on every call, the session's
// bearer token on every call but the two token calls, and the JSON type on JSON bodies.

#include <expected>
#include <optional>
#include <string>

#include "base/http.h"

namespace tessoru::sync {

struct Call {
  std::string method = "GET";
  std::string path;                   // appended to the base address
  std::optional<std::string> json;    // a JSON body, sent with Content-Type: application/json
  std::optional<std::string> bearer;  // the access token; none on the token calls
  std::string prefer;                 // the Prefer header, when not empty
};

// Sends the call and answers the response whatever its status; a transport failure (and a base
// that is neither https nor loopback http, refused before sending) answers its error text.
std::expected<tessoru_base::http::Response, std::string> send(const Call& call);
// The same, the body moved into the request rather than copied.
std::expected<tessoru_base::http::Response, std::string> send(Call&& call);

// The same call made to a full URL outside the backend (presigned storage): neither `apikey` nor a
// bearer token; `content_type` is sent when not empty.
std::expected<tessoru_base::http::Response, std::string> send_plain(std::string method,
                                                                    std::string url,
                                                                    std::string body,
                                                                    std::string content_type);

}  // namespace tessoru::sync
