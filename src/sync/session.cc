/*
 * Obtains, renews and ends cloud sessions through the backend's token and logout calls. `sign_in`
 * and `refresh` follow the same path: build a JSON body, send it, read the answer with
 * `parse_token_resp`, turn the relative lifetime into an absolute expiry and hand the new refresh
 * token to the store. `restore` and `ensure_fresh` both go through `refresh`, so its handling of
 * the stored token applies to them too. The token store in `SessionEnv` may be null, and the
 * `Session` itself belongs to the caller.
 */
#include "sync/session.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/unicode.h"
#include "sync/auth_error.h"
#include "sync/backend.h"
#include "sync/request.h"

namespace tessoru::sync {
namespace {

namespace json = tessoru_base::json;

constexpr std::string_view kPasswordPath = "/auth/v1/token?grant_type=password";
constexpr std::string_view kRefreshPath = "/auth/v1/token?grant_type=refresh_token";
constexpr std::string_view kLogoutPath = "/auth/v1/logout";

// A parser message stripped of the text it quotes: nlohmann's "last read" excerpt and a string
// value named in a type error could hold a token. The quoted value goes first, up to the message's
// own last ", expected": the value itself may hold either marker.
std::string redacted(json::ParseError error) {
  // A reference into `error`, so the `text()` built at the end uses the shortened message.
  std::string& m = error.message;
  constexpr std::string_view kStringValue = "invalid type: string ";
  if (m.starts_with(kStringValue)) {
    const auto comma = m.rfind(", expected");
    // For example, `invalid type: string "abc", expected i64` becomes `invalid type: string,
    // expected i64`; without the marker everything after `string` is dropped.
    m = "invalid type: string" + (comma == std::string::npos ? std::string() : m.substr(comma));
  }
  if (const auto cut = m.find("; last read"); cut != std::string::npos) m.resize(cut);
  return error.text();
}

std::int64_t clock_now(const SessionEnv& env) {
  const std::int64_t now = env.clock.now_secs();
  return now < 0 ? 0 : now;  // a clock before 1970 reads as 0
}

std::optional<std::string> user_email(const TokenResp& t) {
  if (t.user && t.user->email) return t.user->email;
  return std::nullopt;
}

std::string credentials_body(std::string_view email, std::string_view password) {
  nlohmann::ordered_json body;
  body["email"] = std::string(email);
  body["password"] = std::string(password);
  // The `replace` handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw out of the sign-in.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string refresh_body(std::string_view token) {
  nlohmann::ordered_json body;
  body["refresh_token"] = std::string(token);
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void keep_token(const SessionEnv& env, std::string_view token) {
  if (env.tokens) env.tokens->save(token);
}

}  // namespace

std::expected<TokenResp, std::string> parse_token_resp(std::string_view body) {
  auto doc = json::parse_document(body);
  if (!doc) return std::unexpected(redacted(std::move(doc.error())));
  const json::Node root = doc->root();
  TokenResp t;
  auto access = root.member_as<std::string>("access_token");
  if (!access) return std::unexpected(redacted(std::move(access.error())));
  auto refresh_token = root.member_as<std::string>("refresh_token");
  if (!refresh_token) return std::unexpected(redacted(std::move(refresh_token.error())));
  auto expires = root.member_or<std::int64_t>("expires_in", 3600);
  if (!expires) return std::unexpected(redacted(std::move(expires.error())));
  t.access_token = std::move(*access);
  t.refresh_token = std::move(*refresh_token);
  t.expires_in = *expires;
  auto user = root.find("user");
  if (!user) return std::unexpected(redacted(std::move(user.error())));
  // A missing or null `user` is not an error: `t.user` stays empty and each caller picks its own
  // fallback for the e-mail.
  if (*user && !(*user)->is_null()) {
    auto email = (*user)->member_nullable<std::string>("email");
    if (!email) return std::unexpected(redacted(std::move(email.error())));
    t.user = UserResp{std::move(*email)};
  }
  return t;
}

std::int64_t expiry_after(std::int64_t now, std::int64_t seconds) {
  std::int64_t out = 0;
  // The sum can leave the range only on the side `seconds` points to, so its sign picks the limit:
  // 1000 + 3600 gives 4600, while the maximum + 1 stays at the maximum.
  if (__builtin_add_overflow(now, seconds, &out)) {
    return seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                       : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::expected<Session, std::string> sign_in(const SessionEnv& env, std::string_view email,
                                            std::string_view password) {
  if (auto ok = usable(); !ok) return std::unexpected(ok.error());
  Call call;
  call.method = "POST";
  call.path = kPasswordPath;
  call.json = credentials_body(email, password);
  auto res = send(call);
  if (!res) return std::unexpected("连不上服务器:" + res.error());
  if (!res->ok()) return std::unexpected(auth_error(res->status, res->body, Grant::password));
  auto token = parse_token_resp(res->body);
  if (!token) return std::unexpected("响应解析失败:" + token.error());
  Session s;
  s.access_token = std::move(token->access_token);
  s.refresh_token = std::move(token->refresh_token);
  // An answer without an e-mail falls back to the address as typed; `refresh` has no such address
  // and leaves the field empty.
  s.email = user_email(*token).value_or(std::string(email));
  s.expires_at = expiry_after(clock_now(env), token->expires_in);
  keep_token(env, s.refresh_token);
  return s;
}

std::expected<Session, std::string> refresh(const SessionEnv& env, std::string_view refresh_token) {
  if (auto ok = usable(); !ok) return std::unexpected(ok.error());
  Call call;
  call.method = "POST";
  call.path = kRefreshPath;
  call.json = refresh_body(refresh_token);
  auto res = send(call);
  if (!res) return std::unexpected("连不上服务器:" + res.error());
  if (!res->ok()) {
    // Only a refusal judged to be about the token itself erases it. After a transport failure or
    // another refusal the stored token stays, so a later attempt can still use it.
    if (refresh_token_dead(res->status, res->body) && env.tokens) env.tokens->erase();
    return std::unexpected(auth_error(res->status, res->body, Grant::refresh));
  }
  auto token = parse_token_resp(res->body);
  if (!token) return std::unexpected("响应解析失败:" + token.error());
  Session s;
  s.access_token = std::move(token->access_token);
  s.refresh_token = std::move(token->refresh_token);
  s.email = user_email(*token).value_or(std::string());
  s.expires_at = expiry_after(clock_now(env), token->expires_in);
  // The answer carries its own refresh token, which may differ from the one just used; saving it
  // keeps `restore` from presenting the old one at the next start.
  keep_token(env, s.refresh_token);
  return s;
}

std::optional<Session> restore(const SessionEnv& env) {
  if (!configured() || !env.tokens) return std::nullopt;
  const auto stored = env.tokens->load();
  // A blank token is treated like a missing one, which spares a call to the backend; a token with
  // other text is sent untrimmed.
  if (!stored || tessoru_base::unicode::trim(*stored).empty()) return std::nullopt;
  auto s = refresh(env, *stored);
  if (!s) return std::nullopt;
  return std::move(*s);
}

void logout(const Session& session) {
  if (!usable()) return;
  Call call;
  call.method = "POST";
  call.path = kLogoutPath;
  call.bearer = session.access_token;
  (void)send(call);
}

void sign_out(const SessionEnv& env, const Session& session) {
  logout(session);
  // Runs whatever became of the logout call, so signing out while offline still stops `restore`
  // from bringing the account back.
  if (env.tokens) env.tokens->erase();
}

std::expected<void, std::string> ensure_fresh(const SessionEnv& env, Session& session) {
  const std::int64_t now = clock_now(env);
  // With `expires_at` 4600 the session is used as it is up to 4539 and refreshed from 4540 on. A
  // default session, with `expires_at` 0, is refreshed at once, since `clock_now` is never
  // negative.
  if (now < expiry_after(session.expires_at, -60)) return {};
  auto fresh = refresh(env, session.refresh_token);
  if (!fresh) return std::unexpected(fresh.error());
  // Assigned only after success: until then the caller's tokens are untouched, and the view of
  // `session.refresh_token` passed to `refresh` stays valid.
  session = std::move(*fresh);
  return {};
}

}  // namespace tessoru::sync
