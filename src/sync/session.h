#pragma once
// The signed-in cloud account: password sign-in, token refresh, sign-out, the restore at start-up
// and the refresh-before-use rule.
//
// A session lives only in memory; its refresh token is also kept in the credentials file, which
// this component reaches through `TokenStore`. The password, the tokens and the token answers never
// reach an error text or a log line.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace tessoru::sync {

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::string email;            // as the backend reports it; may be empty after a refresh
  std::int64_t expires_at = 0;  // Unix seconds

  friend bool operator==(const Session&, const Session&) = default;
};

struct UserResp {
  std::optional<std::string> email;
};

// The answer of both token calls.
struct TokenResp {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 3600;  // seconds
  std::optional<UserResp> user;
};

// Reads a token answer (members in any order, unknown ones ignored). The error text names what is
// wrong without quoting the answer, which carries the tokens.
std::expected<TokenResp, std::string> parse_token_resp(std::string_view body);

// Where the refresh token of the signed-in account is kept between runs.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored token; nothing when none is stored or it is blank.
  virtual std::optional<std::string> load() = 0;
  // Failures are the store's own business: a session works without its token being kept.
  virtual void save(std::string_view refresh_token) = 0;
  virtual void erase() = 0;
};

// What the session operations need around them.
struct SessionEnv {
  TokenStore* tokens = nullptr;  // null: the refresh token is kept nowhere
  tessoru_core::clock::Clock clock;
};

// now + seconds, saturating at the ends of the range.
std::int64_t expiry_after(std::int64_t now, std::int64_t seconds);

// POST /auth/v1/token?grant_type=password with the e-mail and the password exactly as typed.
std::expected<Session, std::string> sign_in(const SessionEnv& env, std::string_view email,
                                            std::string_view password);

// POST /auth/v1/token?grant_type=refresh_token. A refusal that proves the token dead erases the
// stored one.
std::expected<Session, std::string> refresh(const SessionEnv& env, std::string_view refresh_token);

// The start-up restore: a refresh with the stored token when configured; nothing on any failure.
std::optional<Session> restore(const SessionEnv& env);

// POST /auth/v1/logout with the session's bearer token; the answer and any failure are ignored.
void logout(const Session& session);

// `logout`, then the stored refresh token is erased.
void sign_out(const SessionEnv& env, const Session& session);

// Refreshes the session in place once its access token expires within 60 seconds; on failure the
// session stays as it was and the refresh's error is answered.
std::expected<void, std::string> ensure_fresh(const SessionEnv& env, Session& session);

}  // namespace tessoru::sync
