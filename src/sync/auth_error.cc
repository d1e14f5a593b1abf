/*
 * Sorts a refused token call by its status and by phrases found in the lower-cased body, which is
 * searched as plain text and not parsed. The first match decides the message, with the dead-token
 * test ahead of the others for a refresh.
 */
#include "sync/auth_error.h"

#include <array>

#include <fmt/format.h>

#include "base/unicode.h"

namespace tessoru::sync {
namespace {

// Changes A to Z only, so the bytes of UTF-8 text pass through intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

bool refresh_token_dead(long status, std::string_view body) {
  if (status != 400 && status != 401) return false;
  // Kept in lower case, as they are compared with the lowered body: "Invalid Refresh Token"
  // matches the third.
  static constexpr std::array<std::string_view, 5> kMarkers = {
      "refresh_token_not_found", "refresh token not found", "invalid refresh token",
      "refresh_token_already_used", "invalid_grant"};
  const std::string lower = ascii_lower(body);
  for (auto marker : kMarkers) {
    if (contains(lower, marker)) return true;
  }
  return false;
}

std::string auth_error(long status, std::string_view body, Grant grant) {
  if (grant == Grant::refresh && refresh_token_dead(status, body)) return "登录已过期,请重新登录";
  const std::string lower = ascii_lower(body);
  if (contains(lower, "invalid login credentials")) return "邮箱或密码不对";
  if (contains(lower, "email not confirmed")) {
    return "邮箱还没验证 —— 去收件箱点确认链接(注意垃圾箱)";
  }
  if (status == 429 || contains(lower, "rate limit")) return "太频繁了,等一会儿再试";
  // Taken from the body as received, so its capitals survive.
  const std::string_view trimmed = tessoru_base::unicode::trim(body);
  if (!trimmed.empty()) return fmt::format("({}) {}", status, trimmed);
  return fmt::format("请求失败({})", status);
}

}  // namespace tessoru::sync
