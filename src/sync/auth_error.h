#pragma once
// What a refused token call means for the learner.

#include <string>
#include <string_view>

namespace tessoru::sync {

// Which token call was refused: the dead-token reading only makes sense for a refresh, since the
// backend answers a wrong password with "invalid_grant" too.
enum class Grant { password, refresh };

// True when the status is 400 or 401 and the lower-cased body names a refresh token that can never
// work again ("refresh_token_not_found", "refresh token not found", "invalid refresh token",
// "refresh_token_already_used", "invalid_grant").
bool refresh_token_dead(long status, std::string_view body);

// The learner's message for a refused token call: "登录已过期,请重新登录" for a dead refresh token
// (refresh answers only), then wrong credentials, an unconfirmed address, rate limiting, the status
// with the trimmed body, or the bare status.
std::string auth_error(long status, std::string_view body, Grant grant);

}  // namespace tessoru::sync
