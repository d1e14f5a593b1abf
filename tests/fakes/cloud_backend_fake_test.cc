// The loopback cloud backend's own behaviour, spoken to over HTTP as the application would.

#include "fakes/cloud_backend_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http.h"

namespace {

namespace http = tessoru_base::http;
using json = nlohmann::json;
using tessoru_fakes::CloudBackendFake;
using tessoru_fakes::UpsertRule;

// Fixture that gives each test its own loopback fake with two users, and helpers that reach it by
// real HTTP requests. The helpers report transport trouble and, in tokens_for and get, an
// unexpected status as non-fatal expectations, so a test runs on and shows its later failures too.
class CloudFake : public ::testing::Test {
 protected:
  // The fake asks this callback for the time, so a test moves time by adding to clock and never
  // sleeps. The callback holds this, so the fixture must outlive the fake.
  CloudFake() : fake({.clock = [this] { return clock.load(); }}) {
    // The mixed-case spelling is deliberate: tests sign in with other casings and expect the
    // address back as it was added here.
    fake.add_user("Ann@Example.com", "pw-ann");
    fake.add_user("bob@example.com", "pw-bob");
  }

  // Sends one request and returns whatever came back. The defaults stand for a caller with the API
  // key and no sign-in; a test drops the key or adds a token to reach the refusals. An empty body
  // also leaves out Content-Type, which the log test relies on when it expects null there.
  http::Response call(std::string method, const std::string& target, std::string body = "",
                      std::optional<std::string> token = std::nullopt, std::string prefer = "",
                      bool with_key = true) {
    http::Request req;
    req.method = std::move(method);
    req.url = fake.base_url() + target;
    if (with_key) req.header("apikey", "anon-test");
    if (token) req.bearer(*token);
    if (!prefer.empty()) req.header("Prefer", prefer);
    if (!body.empty()) {
      req.header("Content-Type", "application/json");
      req.body = std::move(body);
    }
    // A client per call shares nothing between calls, so a test may also use this helper from a
    // second thread, as the held request does.
    auto c = http::Client::create();
    auto res = c->send(req);
    EXPECT_TRUE(res.has_value()) << target;
    // An ASSERT can't be used in a function that returns a value, so a failed send is reported
    // above and an empty Response goes back.
    return res.value_or(http::Response{});
  }

  // Signs in by password and returns the whole token answer. Parsing is told not to throw, so a
  // body that is not JSON becomes a discarded value.
  json tokens_for(const std::string& email, const std::string& password) {
    auto res = call("POST", "/auth/v1/token?grant_type=password",
                    json{{"email", email}, {"password", password}}.dump());
    EXPECT_EQ(res.status, 200) << res.body;
    return json::parse(res.body, nullptr, false);
  }

  std::string token_of(const std::string& email, const std::string& password) {
    return tokens_for(email, password).value("access_token", "");
  }

  // Posts rows as a merging upsert. conflict must name user_id and the table's key columns, in any
  // order; return=minimal means the answer has no body, so callers look at the status or read the
  // rows back.
  http::Response upsert(const std::string& token, const std::string& table,
                        const std::string& conflict, const json& rows) {
    return call("POST", "/rest/v1/" + table + "?on_conflict=" + conflict, rows.dump(), token,
                "resolution=merge-duplicates,return=minimal");
  }

  // Reads with a token and returns the parsed array. query starts with the table name, for example
  // "vocab_sync?lang=eq.ja".
  json get(const std::string& token, const std::string& query) {
    auto res = call("GET", "/rest/v1/" + query, "", token);
    EXPECT_EQ(res.status, 200) << query << " " << res.body;
    return json::parse(res.body, nullptr, false);
  }

  // Declared before fake, so that it exists before the fake can call the clock and is destroyed
  // after it. It is atomic because send blocks the test's thread while the fake answers, so the
  // reads come from another one.
  std::atomic<std::int64_t> clock{1'700'000'000};
  CloudBackendFake fake;
};

// A refresh token is spent by its first use and replaced by a new one; the tokens descending from
// one sign-in form a family that a logout ends together.
TEST_F(CloudFake, RefreshTokensWorkOnceAndLogoutRevokesTheSignIn) {
  const json first = tokens_for("ann@EXAMPLE.com", "pw-ann");
  EXPECT_EQ(first["user"]["email"], "Ann@Example.com");
  EXPECT_EQ(first["expires_in"], 3600);
  // Kept as text so that the very same token can be sent twice.
  const std::string refresh_body = json{{"refresh_token", first["refresh_token"]}}.dump();
  auto second = call("POST", "/auth/v1/token?grant_type=refresh_token", refresh_body);
  ASSERT_EQ(second.status, 200);
  auto again = call("POST", "/auth/v1/token?grant_type=refresh_token", refresh_body);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json::parse(again.body)["error_description"], "Invalid Refresh Token: Already Used");

  // The tokens of the second answer are the live ones; the logout is made with them and must reach
  // back to the first pair.
  const json live = json::parse(second.body);
  EXPECT_EQ(call("POST", "/auth/v1/logout", "", live["access_token"].get<std::string>()).status,
            204);
  EXPECT_FALSE(fake.access_token_live(live["access_token"]));
  // The first access token had neither expired nor been used to log out. It is dead because it
  // belongs to the same sign-in.
  EXPECT_FALSE(fake.access_token_live(first["access_token"]));
  // This token was never spent, so its refusal reads "Not Found", unlike the "Already Used" of the
  // spent one.
  auto revoked = call("POST", "/auth/v1/token?grant_type=refresh_token",
                      json{{"refresh_token", live["refresh_token"]}}.dump());
  EXPECT_EQ(json::parse(revoked.body)["error_description"],
            "Invalid Refresh Token: Refresh Token Not Found");
  // Another sign-in of the same user is untouched by that logout.
  EXPECT_EQ(get(token_of("bob@example.com", "pw-bob"), "vocab_sync"), json::array());
}

// The same kind of refusal comes in two JSON shapes: error with error_description by default, and
// code, error_code and msg in style b.
TEST_F(CloudFake, AuthRefusalsInBothStyles) {
  // The false leaves the address unconfirmed, so even the right password is refused further down.
  fake.add_user("new@example.com", "pw", false);
  auto refusal = [&](const std::string& email, const std::string& password) {
    return call("POST", "/auth/v1/token?grant_type=password",
                json{{"email", email}, {"password", password}}.dump());
  };
  auto a = refusal("ann@example.com", "nope");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(json::parse(a.body),
            (json{{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}}));
  fake.configure({.error_style = CloudBackendFake::ErrorStyle::b});
  auto b = refusal("new@example.com", "pw");
  // Comparing the whole object also proves that no field of the other style is mixed in.
  EXPECT_EQ(
      json::parse(b.body),
      (json{{"code", 400}, {"error_code", "email_not_confirmed"}, {"msg", "Email not confirmed"}}));
}

// Data requests need both the API key and a live token, and each is taken away in turn while the
// other stays valid.
TEST_F(CloudFake, AccessNeedsTheKeyAndALiveToken) {
  const std::string token = token_of("ann@example.com", "pw-ann");
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", token, "", /*with_key=*/false).status, 401);
  EXPECT_EQ(call("POST", "/auth/v1/token?grant_type=password", R"({"email":"a"})", std::nullopt, "",
                 false)
                .status,
            401);
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync").status, 401);
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", std::string("forged")).status, 401);
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", token).status, 200);
  // The token was issued at 1'700'000'000 for 3600 seconds. At 1'700'003'599 it is still accepted
  // and one second later it is not, so it lives while now is less than issue time plus lifetime.
  clock += 3599;
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", token).status, 200);
  clock += 1;  // the access token's hour is over
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", token).status, 401);
  // A lifetime of 0 gives tokens that are dead at once; a body without the JSON type is refused.
  fake.configure({.expires_in = 0});
  // The token must be requested after configure, because this case is about a token issued with
  // the zero lifetime.
  EXPECT_EQ(
      call("POST", "/functions/v1/wipe-content", "", token_of("bob@example.com", "pw-bob")).status,
      401);
  // An empty config brings back the default lifetime. Without it bob's next token would be dead
  // too, and the last check would see 401 in place of 415.
  fake.configure({});
  // Built by hand because call() labels each body it sends as application/json.
  http::Request form = http::Request::post(fake.base_url() + "/functions/v1/r2-presign",
                                           R"({"op":"get","kind":"content"})", "text/plain");
  form.header("apikey", "anon-test").bearer(token_of("bob@example.com", "pw-bob"));
  EXPECT_EQ(http::Client::create()->send(form)->status, 415);
}

// Reads are narrowed by filters, sorted and cut to chosen columns, within the signed-in user's own
// rows.
TEST_F(CloudFake, FiltersOrderAndSelect) {
  const std::string ann = token_of("ann@example.com", "pw-ann");
  const std::string bob = token_of("bob@example.com", "pw-bob");
  json rows = json::array();
  // Times run against the keys: k0 to k3 get 40, 30, 20 and 10. A result in key order therefore
  // can't pass for one in time order.
  for (int i = 0; i < 4; ++i) {
    rows.push_back({{"content_key", "k" + std::to_string(i)},
                    {"lang", "ja"},
                    {"card", {{"ease", 2.5}}},
                    {"updated_at", 40 - i * 10},
                    {"deleted_at", nullptr}});
  }
  ASSERT_EQ(upsert(ann, "vocab_sync", "user_id,content_key", rows).status, 201);
  // Bob stores the same k0 that ann holds. It is a new row, not a conflict, because the user is
  // part of the key.
  ASSERT_EQ(upsert(bob, "vocab_sync", "user_id,content_key", json::array({rows[0]})).status, 201);

  auto keys = [](const json& got) {
    std::vector<std::string> out;
    for (const auto& r : got) out.push_back(r["content_key"]);
    return out;
  };
  using V = std::vector<std::string>;
  // gt.15 drops k3 with its 10, and ascending order turns the remaining 40, 30, 20 into k2, k1,
  // k0.
  EXPECT_EQ(keys(get(ann, "vocab_sync?updated_at=gt.15&order=updated_at.asc")),
            (V{"k2", "k1", "k0"}));
  // kx matches no row and is passed over without an error. The order comes from updated_at, 40
  // before 10, and not from the list, which names k3 first.
  EXPECT_EQ(keys(get(ann, "vocab_sync?content_key=in.(k3,k0,kx)&order=updated_at.desc")),
            (V{"k0", "k3"}));
  // Several filters must all hold: each of the four rows has lang ja, and only one has the key k1.
  EXPECT_EQ(keys(get(ann, "vocab_sync?content_key=eq.k1&lang=eq.ja")), V{"k1"});
  EXPECT_EQ(keys(get(bob, "vocab_sync")), V{"k0"});  // rows are per user
  EXPECT_EQ(get(ann, "vocab_sync?select=content_key,updated_at&content_key=eq.k2"),
            json::parse(R"([{"content_key":"k2","updated_at":20}])"));
  // In turn: an operand that is no integer, an unknown operator, a list without brackets, an
  // unknown column, a value without an operator, and unknown columns in select and in order.
  for (const std::string bad :
       {"vocab_sync?updated_at=gt.x", "vocab_sync?updated_at=lt.3", "vocab_sync?content_key=in.k1",
        "vocab_sync?nope=eq.1", "vocab_sync?content_key=k1", "vocab_sync?select=nope",
        "vocab_sync?order=nope.asc"}) {
    EXPECT_EQ(call("GET", "/rest/v1/" + bad, "", ann).status, 400) << bad;
  }
  EXPECT_EQ(call("GET", "/rest/v1/nowhere", "", ann).status, 404);
  // lang is a real column, but user_id with lang is not the unique key of the table.
  EXPECT_EQ(upsert(ann, "vocab_sync", "user_id,lang", rows).status, 400);
  // A word in a bigint column is refused on writing, just as gt.x was in a filter.
  EXPECT_EQ(upsert(ann, "vocab_sync", "user_id,content_key",
                   json::array({{{"content_key", "k9"}, {"updated_at", "soon"}}}))
                .status,
            400);
}

// "newer" changes a stored row only for a greater updated_at; "always" merges every write.
TEST_F(CloudFake, UpsertAndPatchRules) {
  const std::string ann = token_of("ann@example.com", "pw-ann");
  // The key fields are fixed, so each call describes the same stored row and only its value and
  // time differ.
  auto row = [](int updated, int value) {
    return json{{"device_id", "d1"},
                {"day", 19000},
                {"metric", "reviews"},
                {"value", value},
                {"updated_at", updated}};
  };
  const std::string conflict = "user_id,device_id,day,metric";
  const std::string query = "stat_sync?select=value,updated_at";
  ASSERT_EQ(upsert(ann, "stat_sync", conflict, json::array({row(100, 1)})).status, 201);
  // A tie at 100 and an older 99 are both dropped, so value stays 1. The next write with 101 is
  // the first to get through.
  upsert(ann, "stat_sync", conflict, json::array({row(100, 2)}));
  upsert(ann, "stat_sync", conflict, json::array({row(99, 3)}));
  EXPECT_EQ(get(ann, query), json::parse(R"([{"value":1,"updated_at":100}])"));
  upsert(ann, "stat_sync", conflict, json::array({row(101, 4)}));
  EXPECT_EQ(get(ann, query), json::parse(R"([{"value":4,"updated_at":101}])"));
  // The time equals the stored 101, so nothing changes, yet the answer is still 204: a caller
  // can't tell from the status that its patch lost.
  EXPECT_EQ(call("PATCH", "/rest/v1/stat_sync?metric=eq.reviews", R"({"value":5,"updated_at":101})",
                 ann, "return=minimal")
                .status,
            204);
  EXPECT_EQ(get(ann, query)[0]["value"], 4);

  fake.configure({.upsert = UpsertRule::always});
  // Under this rule time may run backwards: 50 replaces 101, and the patch below takes it down to
  // 10.
  upsert(ann, "stat_sync", conflict, json::array({row(50, 6)}));
  EXPECT_EQ(get(ann, query), json::parse(R"([{"value":6,"updated_at":50}])"));
  call("PATCH", "/rest/v1/stat_sync?metric=eq.reviews", R"({"value":7,"updated_at":10})", ann);
  EXPECT_EQ(get(ann, query), json::parse(R"([{"value":7,"updated_at":10}])"));
  // Without merge-duplicates a second row with the same key is a conflict.
  EXPECT_EQ(call("POST", "/rest/v1/stat_sync", json::array({row(1, 1)}).dump(), ann).status, 409);
  // Control rows carry their user's address.
  const auto stored = fake.rows("stat_sync");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["email"], "Ann@Example.com");
  EXPECT_FALSE(stored[0].contains("user_id"));
}

// Every row of an upsert is checked before any is written: a body refused anywhere stores nothing,
// and a body that is not JSON is refused as such even after a row that would be refused.
TEST_F(CloudFake, ARefusedUpsertStoresNoneOfItsRows) {
  const std::string ann = token_of("ann@example.com", "pw-ann");
  // This row is not stored yet and comes first in the refused bodies. If rows were written as they
  // were read, it would show up in the counts below.
  const std::string fresh =
      R"({"content_key":"k-new","lang":"ja","card":{"ease":2.5},"updated_at":5})";
  // The one stored row, so a count of 1 after a refusal means that nothing was added.
  const std::string held =
      R"({"content_key":"k-held","lang":"ja","card":{"ease":2.5},"updated_at":5})";
  ASSERT_EQ(upsert(ann, "vocab_sync", "user_id,content_key", json::parse("[" + held + "]")).status,
            201);
  // After a good first row each body goes wrong in its own way: the same key twice, a missing key
  // column, another user's id, a string for a bigint, a row that is no object, and a bad row
  // followed by broken JSON.
  const struct {
    std::string body;
    int status;
  } cases[] = {
      {"[" + fresh + "," + fresh + "]", 500},
      {"[" + fresh + R"(,{"lang":"ja","updated_at":6}])", 400},
      {"[" + fresh + R"(,{"content_key":"k2","user_id":"user-2","updated_at":6}])", 403},
      {"[" + fresh + R"(,{"content_key":"k2","updated_at":"6"}])", 400},
      {"[" + fresh + R"(,7])", 400},
      {"[" + fresh + R"(,{"content_key":"k2","updated_at":"6"},])", 400},
  };
  for (const auto& c : cases) {
    const auto res = call("POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key", c.body,
                          ann, "resolution=merge-duplicates,return=minimal");
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(get(ann, "vocab_sync?select=content_key").size(), 1u) << c.body;
  }
  // The last case is sent again for its error code. A wrong type and broken JSON both answer 400,
  // so only PGRST102 shows that the broken JSON was reported rather than the row before it.
  const auto last = call("POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key",
                         "[" + fresh + R"(,{"content_key":"k2","updated_at":"6"},])", ann,
                         "resolution=merge-duplicates,return=minimal");
  EXPECT_NE(last.body.find("PGRST102"), std::string::npos) << last.body;
  // Without merge-duplicates a stored key is a conflict, however late in the body it comes.
  EXPECT_EQ(call("POST", "/rest/v1/vocab_sync", "[" + fresh + "," + held + "]", ann).status, 409);
  EXPECT_EQ(get(ann, "vocab_sync?select=content_key").size(), 1u);

  // One object alone is one row, and the representation answers the rows as sent.
  const auto one = call("POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key", fresh, ann,
                        "resolution=merge-duplicates,return=representation");
  EXPECT_EQ(one.status, 201);
  EXPECT_EQ(json::parse(one.body), json::parse("[" + fresh + "]"));
  // held comes again with its stored time of 5, so it is not written, but it is still part of the
  // representation, in the order sent.
  const auto both = call("POST", "/rest/v1/vocab_sync?on_conflict=user_id,content_key",
                         "[" + held + R"(,{"content_key":"k3","lang":"ja","updated_at":9}])",
                         ann, "resolution=merge-duplicates,return=representation");
  EXPECT_EQ(json::parse(both.body),
            json::parse("[" + held + R"(,{"content_key":"k3","lang":"ja","updated_at":9}])"));
  // "k-held" and "k-new" come before "k3" because text is compared by character, and '-' sorts
  // below '3'.
  EXPECT_EQ(get(ann, "vocab_sync?select=content_key&order=content_key.asc"),
            json::parse(R"([{"content_key":"k-held"},{"content_key":"k-new"},
                            {"content_key":"k3"}])"));
}

// Files go through URLs that are handed out to a signed-in user and then work on their own; the
// wipe removes one user's files and rows together.
TEST_F(CloudFake, PresignedStorageAndWipe) {
  const std::string ann = token_of("ann@example.com", "pw-ann");
  auto presign = [&](const json& ask) {
    auto res = call("POST", "/functions/v1/r2-presign", ask.dump(), ann);
    EXPECT_EQ(res.status, 200) << res.body;
    return json::parse(res.body, nullptr, false).value("url", "");
  };
  // Sends to a presigned URL with neither key nor token, because the URL alone carries the
  // permission. The flag adds a key on purpose, to see it refused.
  auto plain = [&](std::string method, const std::string& url, std::string body,
                   bool credentials = false) {
    http::Request req;
    req.method = std::move(method);
    req.url = url;
    req.body = std::move(body);
    if (credentials) req.header("apikey", "anon-test");
    return *http::Client::create()->send(req);
  };
  // Asked for before the object exists. The URL answers 404 now and the bytes after the upload, so
  // it is neither tied to existing content nor used up by one read.
  const std::string get_url = presign({{"op", "get"}, {"kind", "content"}});
  EXPECT_EQ(plain("GET", get_url, "").status, 404);
  const std::string put_url = presign({{"op", "put"}, {"kind", "content"}});
  EXPECT_EQ(plain("PUT", put_url, "map-bytes", /*credentials=*/true).status, 400);
  EXPECT_EQ(plain("GET", put_url, "").status, 403);  // the URL is bound to its operation
  EXPECT_EQ(plain("PUT", put_url, "map-bytes").status, 200);
  EXPECT_EQ(plain("GET", get_url, "").body, "map-bytes");
  // Audio objects are told apart by name, so a request without one is refused below, while content
  // needs none.
  const std::string audio = presign({{"op", "put"}, {"kind", "audio"}, {"name", "ab12"}});
  EXPECT_EQ(plain("PUT", audio, "pcm").status, 200);
  EXPECT_EQ(call("POST", "/functions/v1/r2-presign", R"({"op":"put","kind":"audio"})", ann).status,
            400);
  EXPECT_EQ(plain("GET", fake.base_url() + "/storage/v1/presigned/forged", "").status, 403);
  // One content and one audio object: the refused PUT left nothing behind.
  ASSERT_EQ(fake.objects().size(), 2u);
  EXPECT_EQ(fake.object("ann@example.com", "audio", "ab12"), "pcm");

  // Both users store a row, so that the wipe has something to spare as well as something to
  // remove.
  const std::string bob = token_of("bob@example.com", "pw-bob");
  upsert(bob, "vocab_sync", "user_id,content_key",
         json::array({{{"content_key", "b"}, {"lang", "ja"}, {"updated_at", 1}}}));
  upsert(ann, "vocab_sync", "user_id,content_key",
         json::array({{{"content_key", "a"}, {"lang", "ja"}, {"updated_at", 1}}}));
  // The request names no user; the token alone decides whose data goes.
  EXPECT_EQ(call("POST", "/functions/v1/wipe-content", "", ann).status, 200);
  EXPECT_TRUE(fake.objects().empty());
  const auto left = fake.rows("vocab_sync");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["email"], "bob@example.com");
}

// A raw request on a socket of its own: the status line of the answer.
std::string raw_status(int port, const std::string& request) {
  // Written on plain sockets so that the bytes sent are exactly those given, with no header added
  // by a client library.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  (void)!::write(fd, request.data(), request.size());
  std::string answer;
  char buf[512];
  // The status line may arrive in pieces, so reading goes on until the first line end, or until
  // the peer closes or an error occurs.
  while (answer.find("\r\n") == std::string::npos) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Without a line end find gives npos, and the whole of what arrived is returned, which makes a
  // failed comparison easier to read.
  return answer.substr(0, answer.find("\r\n"));
}

// The request has no Content-Length, no Transfer-Encoding and no body; it must be answered without
// waiting for bytes that never come.
TEST_F(CloudFake, APostWithoutABodyIsAnswered) {
  const std::string token = token_of("ann@example.com", "pw-ann");
  // The last colon is the one before the port; the first belongs to the scheme.
  const int port = std::stoi(fake.base_url().substr(fake.base_url().rfind(':') + 1));
  EXPECT_EQ(raw_status(port,
                       "POST /functions/v1/wipe-content HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "apikey: anon-test\r\nAuthorization: Bearer " +
                           token + "\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK");
}

TEST_F(CloudFake, TheLogHoldsBinaryBodiesAndFeedbackIsKept) {
  const std::string token = token_of("ann@example.com", "pw-ann");
  auto url = json::parse(
      call("POST", "/functions/v1/r2-presign", R"({"op":"put","kind":"content"})", token).body);
  http::Request put;
  put.method = "PUT";
  put.url = url["url"];
  // The length is given because the fourth byte is zero, and a string built from the bare literal
  // would stop there after three bytes.
  put.body = std::string("\x1f\x8b\x08\x00\xff\xfe", 6);
  put.header("Content-Type", "application/gzip");
  ASSERT_EQ(http::Client::create()->send(put)->status, 200);
  auto log = call("GET", "/_fake/log", "", std::nullopt, "", false);
  ASSERT_EQ(log.status, 200) << log.body;
  const auto entries = json::parse(log.body);
  // The newest entry is the upload, so reading the log over HTTP adds no entry of its own.
  const auto& last = entries.back();
  EXPECT_EQ(last["method"], "PUT");
  // The bytes are not valid UTF-8 and can't stand in a JSON string, so they are logged as base64
  // with a flag: 1f 8b 08 becomes "H4sI" and 00 ff fe becomes "AP/+".
  EXPECT_EQ(last["body_base64"], true);
  EXPECT_EQ(last["body"], "H4sIAP/+");

  // A message without an account, one with it; the mailbox by client key, the table by account.
  EXPECT_EQ(
      call("POST", "/functions/v1/feedback", R"({"body":"hi","client_key":"k1","kind":"bug"})")
          .status,
      200);
  EXPECT_EQ(call("POST", "/functions/v1/feedback",
                 R"({"body":"mine","client_key":"k2","kind":"idea"})", token)
                .status,
            200);
  // A blank message is accepted, but one with no body field at all is an error.
  EXPECT_EQ(call("POST", "/functions/v1/feedback", R"({"body":" "})").status, 200);
  EXPECT_EQ(call("POST", "/functions/v1/feedback", R"({"kind":"bug"})").status, 400);
  // No token is sent here. The client key alone selects the mailbox, so the message sent under k2
  // stays out.
  auto inbox = json::parse(
      call("POST", "/functions/v1/feedback", R"({"client_key":"k1","op":"inbox"})").body);
  ASSERT_EQ(inbox["items"].size(), 1u);
  EXPECT_EQ(inbox["items"][0]["body"], "hi");
  EXPECT_TRUE(inbox["items"][0]["reply"].is_null());
  auto own = call("GET",
                  "/rest/v1/feedback?order=created_at.desc&limit=50&select=id,kind,body,reply,"
                  "created_at,replied_at",
                  "", token);
  ASSERT_EQ(own.status, 200) << own.body;
  const auto rows = json::parse(own.body);
  // Only the message sent with the token belongs to the account; "hi" came without one.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["body"], "mine");
  EXPECT_EQ(rows[0].size(), 6u);
  // Messages are numbered from 1 in the order sent, so 2 is "mine", and the reply appears in the
  // account's row below.
  EXPECT_EQ(
      call("POST", "/_fake/feedback/reply", R"({"id":2,"reply":"thanks"})", std::nullopt, "", false)
          .status,
      200);
  own = call("GET", "/rest/v1/feedback?select=reply", "", token);
  EXPECT_EQ(json::parse(own.body)[0]["reply"], "thanks");
}

TEST_F(CloudFake, FaultsHoldsAndTheLog) {
  const std::string ann = token_of("ann@example.com", "pw-ann");
  // Clears the sign-in from the log so that the entries can be counted exactly. The token was
  // taken before and still works afterwards.
  fake.reset();
  // The fault covers two requests, and the third gets through. It matches on the path without the
  // query, as the first request shows with its select.
  fake.add_fault(
      {.method = "GET", .path = "/rest/v1/vocab_sync", .status = 503, .body = "down", .count = 2});
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync?select=lang", "", ann).status, 503);
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", ann).body, "down");
  EXPECT_EQ(call("GET", "/rest/v1/vocab_sync", "", ann).status, 200);

  // The hold must be in place before the request starts, or the request could finish unheld.
  auto held = fake.hold("POST", "/functions/v1/wipe-content");
  auto pending = std::async(std::launch::async, [&] {
    return call("POST", "/functions/v1/wipe-content", "", ann).status;
  });
  // Once the request is known to have arrived, a future that is not ready proves it is being held
  // and not merely slow to start.
  held->wait_arrived();
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  held->release();
  EXPECT_EQ(pending.get(), 200);

  const auto log = fake.log_json();
  // Three reads and the wipe: requests answered by a fault are logged like the others.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["target"], "/rest/v1/vocab_sync?select=lang");
  EXPECT_EQ(log[0]["authorization"], "Bearer " + ann);
  // A header that was not sent is logged as null, which keeps it apart from one sent empty.
  EXPECT_EQ(log[0]["content_type"], nullptr);
  EXPECT_EQ(log[0]["prefer"], nullptr);
  EXPECT_EQ(log[0]["apikey"], "anon-test");

  // The same controls over HTTP, as the program offers them.
  auto control = [&](const std::string& path, const json& body) {
    return call("POST", "/_fake/" + path, body.dump(), std::nullopt, "", false).status;
  };
  EXPECT_EQ(control("users", {{"email", "cy@example.com"}, {"password", "pw"}}), 201);
  // A null lifetime leaves expires_in out of the token answer, unlike 0, which issues tokens that
  // are already dead.
  EXPECT_EQ(control("config", {{"expires_in", nullptr}, {"error_style", "b"}}), 200);
  EXPECT_EQ(tokens_for("CY@example.com", "pw").contains("expires_in"), false);
  EXPECT_EQ(control("fault", {{"method", "GET"}, {"path", "/rest/v1/stat_sync"}, {"status", 418}}),
            200);
  EXPECT_EQ(call("GET", "/rest/v1/stat_sync", "", ann).status, 418);
  // Rows put in this way name their owner by address and may leave columns out; no token of that
  // user is needed.
  EXPECT_EQ(control("rows/practice_sync",
                    {{"email", "cy@example.com"},
                     {"rows", {{{"device_id", "x"}, {"target_key", "t"}, {"tries", 3}}}}}),
            201);
  auto rows = call("GET", "/_fake/rows/practice_sync", "", std::nullopt, "", false);
  EXPECT_EQ(json::parse(rows.body)[0]["email"], "cy@example.com");
  // The log read afterwards is empty, so neither the reset request nor the read itself is
  // recorded.
  EXPECT_EQ(control("reset", json::object()), 200);
  EXPECT_EQ(json::parse(call("GET", "/_fake/log", "", std::nullopt, "", false).body),
            json::array());
}

}  // namespace
