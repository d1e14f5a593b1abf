/*
 * Drives a session through sign-in, refresh, restore and sign-out against the loopback backend,
 * whose log shows what was sent. A successful sign-in or refresh leaves its new refresh token in
 * the token store, where restore finds it at the next start. A refresh token works once, so each
 * refresh must replace the stored one; it is erased when the backend declares it dead or the
 * learner signs out, and kept through passing failures. Time comes from the fixture's clock, and
 * the parsing, expiry and error-text rules are also tested directly, without a backend.
 */
#include "sync/session.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sync/auth_error.h"
#include "sync/backend.h"
#include "sync/backend_fixture.h"

namespace {

using tessoru::sync::Session;
using tessoru_fakes::CloudBackendFake;
using Style = CloudBackendFake::ErrorStyle;

class SessionSignIn : public tessoru_sync_test::BackendTest {};

TEST_F(SessionSignIn, SendsThePasswordGrantAsTypedAndKeepsTheRefreshToken) {
  auto s = tessoru::sync::sign_in(env(), "Learner@Example.com", "pa55-Wörd");
  ASSERT_TRUE(s) << s.error();
  const auto log = fake->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(log[0].apikey, "anon-test");
  EXPECT_EQ(log[0].content_type, "application/json");
  // No access token exists yet at sign-in, so the request carries just the apikey.
  EXPECT_EQ(log[0].authorization, std::nullopt);
  EXPECT_EQ(log[0].body, R"({"email":"Learner@Example.com","password":"pa55-Wörd"})");
  // The e-mail as the backend reports it, the expiry from expires_in, the token kept.
  EXPECT_EQ(s->email, "learner@example.com");
  EXPECT_EQ(s->expires_at, now + 3600);
  EXPECT_TRUE(fake->access_token_live(s->access_token));
  EXPECT_EQ(tokens.token, s->refresh_token);
}

TEST_F(SessionSignIn, AnswerWithoutExpiryOrUser) {
  // With expires_in left out, the 3600 seconds expected below are the client's own default.
  fake->configure({.expires_in = std::nullopt, .omit_user = true});
  auto s = tessoru::sync::sign_in(env(), "LEARNER@example.com", "pa55-Wörd");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->expires_at, now + 3600);
  EXPECT_EQ(s->email, "LEARNER@example.com");  // the typed address
  auto r = tessoru::sync::refresh(env(), s->refresh_token);
  ASSERT_TRUE(r) << r.error();
  // A refresh has no typed address to fall back on, so the e-mail stays empty.
  EXPECT_EQ(r->email, "");
}

// The refusals of both error styles read the same to the learner.
class SessionRefusals : public tessoru_sync_test::BackendTest,
                        public ::testing::WithParamInterface<Style> {
 protected:
  // The base set-up comes first, since the lines after it already use the fake. The added account
  // has a right password but an unconfirmed address, which needs a message of its own.
  void SetUp() override {
    BackendTest::SetUp();
    fake->configure({.error_style = GetParam()});
    fake->add_user("new@example.com", "secret-1", /*confirmed=*/false);
  }
};

TEST_P(SessionRefusals, SignInMessages) {
  struct Case {
    std::string email, password, message;
  };
  // A wrong password and an unknown address read the same, so the message does not tell whether an
  // account exists.
  const std::vector<Case> cases = {
      {"learner@example.com", "wrong", "邮箱或密码不对"},
      {"nobody@example.com", "pa55-Wörd", "邮箱或密码不对"},
      {"new@example.com", "secret-1", "邮箱还没验证 —— 去收件箱点确认链接(注意垃圾箱)"},
  };
  for (const auto& c : cases) {
    auto s = tessoru::sync::sign_in(env(), c.email, c.password);
    ASSERT_FALSE(s) << c.email;
    EXPECT_EQ(s.error(), c.message) << c.email;
  }
  // A refused sign-in must not touch the token store.
  EXPECT_EQ(tokens.saves, 0);
}

TEST_P(SessionRefusals, ARefreshTokenWorksOnceAndADeadOneIsErased) {
  const Session first = signed_in();
  auto second = tessoru::sync::refresh(env(), first.refresh_token);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(tokens.token, second->refresh_token);
  // The token passed in is not the one stored, yet the refusal still clears the store: whatever is
  // there is erased without a comparison. That is why each pass stores the good token again first.
  for (const std::string& dead : {first.refresh_token, std::string("never-issued")}) {
    tokens.token = second->refresh_token;
    auto again = tessoru::sync::refresh(env(), dead);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "登录已过期,请重新登录");
    EXPECT_EQ(tokens.token, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(BothStyles, SessionRefusals, ::testing::Values(Style::a, Style::b),
                         [](const auto& info) {
                           return std::string(info.param == Style::a ? "StyleA" : "StyleB");
                         });

class SessionFaults : public tessoru_sync_test::BackendTest {};

TEST_F(SessionFaults, RefreshRefusalsByStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::string message;
    bool erased;
  };
  // Erasing takes both a dead-token text, in any letter case, and status 400 or 401. The same text
  // under 500 is only shown, trimmed and with its status in front, because a server failure says
  // nothing final about the token. Rate limiting is recognised by status 429 or by its text under
  // 400, and an empty body leaves just the status to report.
  const std::vector<Case> cases = {
      {400, R"({"msg":"INVALID Refresh Token: gone"})", "登录已过期,请重新登录", true},
      {401, "refresh_token_already_used", "登录已过期,请重新登录", true},
      {500, "  Invalid Refresh Token: gone \n", "(500) Invalid Refresh Token: gone", false},
      {429, "", "太频繁了,等一会儿再试", false},
      {400, R"({"msg":"Rate limit exceeded"})", "太频繁了,等一会儿再试", false},
      {503, "", "请求失败(503)", false},
  };
  for (const auto& c : cases) {
    // Stored anew for each case, since an earlier case may have erased it.
    tokens.token = "stored";
    fake->add_fault(
        {.method = "POST", .path = "/auth/v1/token", .status = c.status, .body = c.body});
    auto r = tessoru::sync::refresh(env(), "stored");
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
    EXPECT_EQ(!tokens.token.has_value(), c.erased) << c.body;
  }
}

TEST_F(SessionFaults, UnreadableTokenAnswersNeverQuoteTheTokens) {
  // In turn: a refresh token of the wrong kind, an object never closed, an expiry of the wrong
  // kind, and text that is not JSON. A parser's own message may repeat part of its input, and
  // these messages reach the learner, so the tokens must not be in them.
  for (const std::string body : {R"({"access_token":"SECRET-A","refresh_token":5})",
                                 R"({"access_token":"SECRET-A","refresh_token":"SECRET-R")",
                                 R"({"access_token":"SECRET-A","refresh_token":"SECRET-R",)"
                                 R"("expires_in":"SECRET-X"})",
                                 R"(SECRET-A)"}) {
    fake->add_fault({.method = "POST", .path = "/auth/v1/token", .status = 200, .body = body});
    auto s = tessoru::sync::sign_in(env(), "learner@example.com", "pa55-Wörd");
    ASSERT_FALSE(s) << body;
    EXPECT_TRUE(s.error().starts_with("响应解析失败:")) << s.error();
    EXPECT_EQ(s.error().find("SECRET"), std::string::npos) << s.error();
  }
}

class SessionConfiguration : public tessoru_sync_test::BackendTest {};

TEST_F(SessionConfiguration, EmptyAddressIsNotConfiguredAndSendsNothing) {
  ::setenv("TESSORU_SUPABASE_URL", "", 1);
  EXPECT_FALSE(tessoru::sync::configured());
  auto s = tessoru::sync::sign_in(env(), "learner@example.com", "pa55-Wörd");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), tessoru::sync::kNotConfigured);
  // The message names the variable that has to be set.
  EXPECT_NE(s.error().find("TESSORU_SUPABASE_ANON_KEY"), std::string::npos);
  tokens.token = "stored";
  // Without an address restore gives up before sending anything, and the stored token survives for
  // a later start with a working configuration.
  EXPECT_EQ(tessoru::sync::restore(env()), std::nullopt);
  EXPECT_TRUE(fake->log().empty());
  EXPECT_EQ(tokens.token, "stored");
}

TEST_F(SessionConfiguration, ClosedPortIsATransportFailure) {
  ::setenv("TESSORU_SUPABASE_URL", "http://127.0.0.1:9", 1);
  auto s = tessoru::sync::sign_in(env(), "learner@example.com", "pa55-Wörd");
  ASSERT_FALSE(s);
  // Only the start is compared, because the rest depends on the transport's own wording.
  EXPECT_TRUE(s.error().starts_with("连不上服务器:")) << s.error();
  // A restore that cannot reach the backend keeps the token for the next start.
  tokens.token = "stored";
  EXPECT_EQ(tessoru::sync::restore(env()), std::nullopt);
  EXPECT_EQ(tokens.token, "stored");
}

TEST_F(SessionConfiguration, PlainHttpOnlyToLoopback) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://project.example.co", true},
      {"http://127.0.0.1:8000", true},
      {"http://127.1.2.3", true},
      {"http://localhost:54321", true},
      {"http://[::1]:80", true},
      {"http://example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://10.0.0.2", false},
      {"ftp://127.0.0.1", false},
      {"not a url", false},
  };
  for (const auto& [url, ok] : cases) {
    EXPECT_EQ(tessoru::sync::secure_target(url), ok) << url;
  }
  ::setenv("TESSORU_SUPABASE_URL", "http://backend.example.com", 1);
  auto s = tessoru::sync::sign_in(env(), "learner@example.com", "pa55-Wörd");
  ASSERT_FALSE(s);
  // The same rule guards sign_in, which answers with this fixed text before a password can travel
  // unencrypted.
  EXPECT_EQ(s.error(), tessoru::sync::kInsecureBase);
}

class SessionLifetime : public tessoru_sync_test::BackendTest {};

// The limit is inclusive: with 61 seconds left nothing is sent, with 60 the session is refreshed
// in place.
TEST_F(SessionLifetime, EnsureFreshRefreshesFromSixtySecondsBeforeExpiry) {
  Session s = signed_in();
  const Session before = s;
  s.expires_at = now + 61;
  // Empties the log of the sign-in request; the tokens already issued stay valid, as the refresh
  // below needs.
  fake->reset();
  ASSERT_TRUE(tessoru::sync::ensure_fresh(env(), s));
  EXPECT_TRUE(fake->log().empty());
  s.expires_at = now + 60;
  ASSERT_TRUE(tessoru::sync::ensure_fresh(env(), s));
  ASSERT_EQ(fake->log().size(), 1u);
  EXPECT_EQ(fake->log()[0].target, "/auth/v1/token?grant_type=refresh_token");
  // The old access token is not sent along; the refresh token in the body is enough.
  EXPECT_EQ(fake->log()[0].authorization, std::nullopt);
  EXPECT_NE(s.access_token, before.access_token);
  EXPECT_EQ(s.expires_at, now + 3600);
  // A failed refresh leaves the session as it was.
  Session stale = s;
  // An expiry of 0 forces the attempt, and the unknown token makes it fail.
  stale.expires_at = 0;
  stale.refresh_token = "unknown";
  const Session kept = stale;
  auto failed = tessoru::sync::ensure_fresh(env(), stale);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "登录已过期,请重新登录");
  EXPECT_EQ(stale, kept);
}

TEST_F(SessionLifetime, ExpiryNeverOverflows) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Sums outside the int64 range stop at its ends: now plus the maximum gives the maximum, -5 plus
  // the minimum gives the minimum. A negative lifetime within range is simply added, giving an
  // expiry in the past.
  EXPECT_EQ(tessoru::sync::expiry_after(now, kMax), kMax);
  EXPECT_EQ(tessoru::sync::expiry_after(-5, kMin), kMin);
  EXPECT_EQ(tessoru::sync::expiry_after(now, -10), now - 10);
  auto t = tessoru::sync::parse_token_resp(
      R"({"refresh_token":"r","access_token":"a","expires_in":9223372036854775807,"x":1})");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->expires_in, kMax);
  // A session that never expires is never refreshed, and one at the bottom always is.
  Session s{"a", "r", "e", kMax};
  EXPECT_TRUE(tessoru::sync::ensure_fresh(env(), s));
  EXPECT_TRUE(fake->log().empty());
  // Subtracting the 60-second margin from this value would wrap round to a huge time and make the
  // session look fresh.
  s.expires_at = kMin;
  // The failure shows that a refresh was tried, because the backend never issued the token r.
  EXPECT_FALSE(tessoru::sync::ensure_fresh(env(), s));
}

TEST(TokenAnswer, ErrorsNeverQuoteTheAnswer) {
  // The first two bodies are valid JSON strings that contain a parser's own phrases, "last read"
  // and "expected". Cutting a message at such a phrase could therefore still leave a secret in it.
  for (const char* body : {
           R"("SECRET-1; last read: 'x', expected SECRET-2")",
           R"("SECRET-1, expected SECRET-2; last read")",
           R"({"access_token":"SECRET-1","refresh_token":{"SECRET-2":1}})",
           R"({"access_token":"SECRET-1","refresh_token":"SECRET-2","user":"SECRET-3"})",
           R"({"access_token":"SECRET-1", SECRET-2})",
           R"(["SECRET-1"])",
       }) {
    auto t = tessoru::sync::parse_token_resp(body);
    ASSERT_FALSE(t) << body;
    EXPECT_EQ(t.error().find("SECRET"), std::string::npos) << t.error();
    EXPECT_EQ(t.error().find("last read"), std::string::npos) << t.error();
  }
}

TEST_F(SessionLifetime, RestoreReplacesTheStoredTokenAndSignOutRevokesIt) {
  const Session first = signed_in();
  // Uses the refresh token that signed_in left in the store, and spends it.
  auto restored = tessoru::sync::restore(env());
  ASSERT_TRUE(restored);
  EXPECT_EQ(tokens.token, restored->refresh_token);
  EXPECT_NE(restored->refresh_token, first.refresh_token);
  EXPECT_FALSE(fake->refresh_token_live(first.refresh_token));

  fake->reset();
  // Sign-out authorises itself with the access token, and afterwards both tokens are dead at the
  // backend and the store is empty.
  tessoru::sync::sign_out(env(), *restored);
  const auto log = fake->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/auth/v1/logout");
  EXPECT_EQ(log[0].authorization, "Bearer " + restored->access_token);
  EXPECT_EQ(log[0].apikey, "anon-test");
  EXPECT_FALSE(fake->access_token_live(restored->access_token));
  EXPECT_FALSE(fake->refresh_token_live(restored->refresh_token));
  EXPECT_EQ(tokens.token, std::nullopt);
  // Nothing stored: nothing to restore, nothing sent.
  fake->reset();
  EXPECT_EQ(tessoru::sync::restore(env()), std::nullopt);
  EXPECT_TRUE(fake->log().empty());
}

TEST(SessionAuthError, RulesInOrder) {
  using tessoru::sync::Grant;
  struct Case {
    long status;
    std::string body;
    Grant grant;
    std::string message;
  };
  // The first two pairs share one status and body, so the grant alone decides between a wrong
  // password and an expired session. A 403 is not among the statuses that end a session, so its
  // text is shown as it came.
  const std::vector<Case> cases = {
      // A refused sign-in in the "invalid_grant" style is about the password, not a token.
      {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
       Grant::password, "邮箱或密码不对"},
      {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
       Grant::refresh, "登录已过期,请重新登录"},
      {400, "Refresh Token Not Found", Grant::refresh, "登录已过期,请重新登录"},
      {403, "invalid refresh token", Grant::refresh, "(403) invalid refresh token"},
      {400, "EMAIL NOT CONFIRMED", Grant::password,
       "邮箱还没验证 —— 去收件箱点确认链接(注意垃圾箱)"},
      {429, "", Grant::password, "太频繁了,等一会儿再试"},
      {500, " \n", Grant::password, "请求失败(500)"},
      {502, "  bad gateway\n", Grant::password, "(502) bad gateway"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tessoru::sync::auth_error(c.status, c.body, c.grant), c.message) << c.body;
  }
  // The phrase is found anywhere in the body and in any letter case, but it counts only together
  // with a fitting status.
  EXPECT_TRUE(tessoru::sync::refresh_token_dead(401, "x INVALID_GRANT y"));
  EXPECT_FALSE(tessoru::sync::refresh_token_dead(500, "invalid_grant"));
}

}  // namespace
