/*
 * Resolves where the backend is and which key to use, and decides whether a call may go out.
 * `usable` joins both checks: `configured` refuses an empty address or key, then `secure_target`
 * has libcurl split the address so that its scheme and host decide, not a text match. `client` is
 * independent of them and checks no address, so a caller needs `usable` first. Nothing is cached
 * between calls.
 */
#include "sync/backend.h"

#include "base/curl_api.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tessoru::sync {
namespace {

namespace http = tessoru_base::http;

// The build settings; empty unless the build passes its own.
#ifndef TESSORU_SUPABASE_URL_DEFAULT
#define TESSORU_SUPABASE_URL_DEFAULT ""
#endif
#ifndef TESSORU_SUPABASE_ANON_KEY_DEFAULT
#define TESSORU_SUPABASE_ANON_KEY_DEFAULT ""
#endif

std::string env_or(std::string_view name, std::string_view fallback) {
  // A variable set to the empty string still returns here, so it hides the build setting and makes
  // `configured` false.
  if (const char* v = std::getenv(std::string(name).c_str())) return v;
  return std::string(fallback);
}

// Called only once tessoru_base::curl::api() has answered the library.
const tessoru_base::curl::Api& curl_lib() {
  return **tessoru_base::curl::api();
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_lib().curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_lib().curl_free(p); }
};

// One part of a URL parsed by libcurl; nothing when the URL or the part is missing.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_lib().curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  // libcurl allocated this text, so it must go back through `curl_free`; the owner frees it even
  // if the copy below throws.
  std::unique_ptr<char, TextDeleter> owned(raw);
  return std::string(raw);
}

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

std::string url() {
  return env_or(kUrlVariable, TESSORU_SUPABASE_URL_DEFAULT);
}

std::string anon_key() {
  return env_or(kAnonKeyVariable, TESSORU_SUPABASE_ANON_KEY_DEFAULT);
}

bool configured() {
  return !url().empty() && !anon_key().empty();
}

bool secure_target(std::string_view target) {
  // Has to come first: `curl_lib` dereferences this result unconditionally.
  if (!tessoru_base::curl::api()) return false;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_lib().curl_url());
  if (!u) return false;
  const std::string text(target);
  if (curl_lib().curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const auto host = url_part(u.get(), CURLUPART_HOST);
  return host && loopback_host(*host);
}

std::expected<void, std::string> usable() {
  if (!configured()) return std::unexpected(std::string(kNotConfigured));
  if (!secure_target(url())) return std::unexpected(std::string(kInsecureBase));
  return {};
}

std::expected<http::Client, std::string> client() {
  http::Options options;
  options.timeout = std::chrono::seconds(30);
  options.follow_redirects = false;
  if (auto c = http::Client::create(options)) return std::move(*c);
  // The second attempt drops only the chosen time-out; redirects stay off here too.
  http::Options fallback;
  fallback.follow_redirects = false;
  auto c = http::Client::create(fallback);
  if (!c) return std::unexpected(c.error().message);
  return std::move(*c);
}

}  // namespace tessoru::sync
