/*
 * Sends feedback messages to the backend and reads them back with their replies. Each command
 * gathers what it needs from the application state first, copies it into a plain struct and does
 * the network work inside `inv.blocking`, so the request code never touches the state. A sender is
 * known by the stored client key and, when signed in, by the session's access token as well;
 * reading makes one query per identity and merges the rows. Failures travel as text up to the
 * command, which fails the call with it.
 */
#include "app/settings/feedback.h"

#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "app/router/command_context.h"
#include "app/state/app_state.h"
#include "base/digest.h"
#include "base/http.h"
#include "base/json_depth.h"
#include "base/unicode.h"
#include "store/sqlite_store.h"
#include "sync/backend.h"
#include "sync/machine_id.h"
#include "sync/session.h"

namespace tessoru {

namespace {

namespace http = tessoru_base::http;

constexpr std::string_view kClientKeyPref = "feedback_client_key";
constexpr auto kSendTimeout = std::chrono::seconds(20);
constexpr auto kReadTimeout = std::chrono::seconds(15);

// Accepts lower case only, so a caller holding a key that may be in upper case has to fold it
// first.
bool is_hex_key(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Copies the token out inside `with`, so that nothing refers to the session once its lock is
// released. No session and no result from `with` both end as none.
std::optional<std::string> access_token(AppState& state) {
  return state.sync_session
      .with([](auto& s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        return s->access_token;
      })
      .value_or(std::nullopt);
}

std::string trimmed(std::string_view s) {
  return std::string(tessoru_base::unicode::trim(s));
}

// The pieces of one send, copied before the work leaves for the blocking pool.
struct Send {
  std::string url;
  std::string anon_key;
  std::optional<std::string> token;
  std::string body;
};

// Gives nothing on success and otherwise the text to show. The server's own `error` string is
// preferred; without one the status is named, so a 500 with an unreadable body ends in "(500)".
std::expected<void, std::string> post_message(const Send& s) {
  // The sync client's rule: https, or plain http to this machine only, and no redirect (which
  // would carry the token elsewhere).
  if (!sync::secure_target(s.url)) return std::unexpected(std::string(sync::kInsecureBase));
  auto client = sync::client();
  if (!client) return std::unexpected("发不出去:" + client.error());
  auto req = http::Request::post_json(s.url, s.body).header("apikey", s.anon_key);
  if (s.token) req.bearer(*s.token);
  req.timeout = kSendTimeout;
  req.max_body = sync::kMaxAnswerBytes;
  auto res = client->send(req);
  if (!res) return std::unexpected("连不上服务器:" + res.error().message);
  if (res->ok()) return {};
  if (auto msg = server_error_msg(res->body)) return std::unexpected(*msg);
  return std::unexpected("发送失败(" + std::to_string(res->status) + ")");
}

struct Read {
  std::string base;
  std::string anon_key;
  std::string client_key;
  std::optional<std::string> token;
};

using Rows = std::vector<nlohmann::ordered_json>;

// Runs up to two independent queries, the inbox by client key and the account's rows by token, and
// collects rows and errors side by side. A failure of the first does not stop the second.
std::expected<Rows, std::string> read_rows(const Read& r) {
  if (!sync::secure_target(r.base)) return std::unexpected(std::string(sync::kInsecureBase));
  auto client = sync::client();
  if (!client) return std::unexpected("查不了:" + client.error());
  Rows rows;
  std::vector<std::string> errors;
  if (!r.client_key.empty()) {
    nlohmann::ordered_json ask;
    ask["client_key"] = r.client_key;
    ask["op"] = "inbox";
    auto req = http::Request::post_json(r.base + std::string(kFeedbackPath), ask.dump())
                   .header("apikey", r.anon_key);
    req.timeout = kReadTimeout;
    req.max_body = sync::kMaxAnswerBytes;
    auto res = client->send(req);
    if (!res) {
      errors.push_back("连不上服务器:" + res.error().message);
    } else if (!res->ok()) {
      errors.push_back(server_error_msg(res->body).value_or("收件失败"));
    } else if (auto doc = tessoru_base::json::parse_bounded<nlohmann::ordered_json>(res->body);
               doc.is_discarded()) {
      // Not JSON, or nested past any real answer: no answer the page could show.
      errors.push_back("收件失败");
    } else {
      // Valid JSON of another shape adds neither rows nor an error, so it reads as an empty inbox.
      if (doc.is_object()) {
        if (auto it = doc.find("items"); it != doc.end() && it->is_array()) {
          for (auto& row : *it) rows.push_back(std::move(row));
        }
      }
    }
  }
  if (r.token) {
    auto req = http::Request::get(r.base + std::string(kOwnRowsPath)).header("apikey", r.anon_key);
    req.bearer(*r.token);
    req.timeout = kReadTimeout;
    req.max_body = sync::kMaxAnswerBytes;
    auto res = client->send(req);
    if (!res) {
      errors.push_back("连不上服务器:" + res.error().message);
    } else if (!res->ok()) {
      errors.push_back(server_error_msg(res->body).value_or("拉取失败"));
    } else if (auto doc = tessoru_base::json::parse_bounded<nlohmann::ordered_json>(res->body);
               doc.is_discarded()) {
      errors.push_back("拉取失败");
    } else {
      if (doc.is_array()) {
        for (auto& row : doc) rows.push_back(std::move(row));
      }
    }
  }
  // An error is answered only when there is no row at all. If the inbox fails and the account
  // gives 3 rows, those 3 are answered and the error is dropped; if the account gives an empty
  // list instead, the inbox error is answered.
  if (rows.empty() && !errors.empty()) return std::unexpected(errors.front());
  // Inbox rows were pushed first, so for an id found by both queries the inbox's copy is the one
  // that stays.
  return dedup_by_id(std::move(rows));
}

}  // namespace

// A stored key is trimmed and folded to lower case before it is checked; the folded form is
// returned but not written back. A stored value that still is not 32 hexadecimal digits is
// replaced by a fresh key.
std::string feedback_client_key(tessoru_store::SqliteStore* store) {
  if (!store) return {};
  if (auto stored = store->get_pref(kClientKeyPref)) {
    std::string key = trimmed(*stored);
    for (auto& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (is_hex_key(key)) return key;
  }
  unsigned char bytes[16];
  std::size_t got = 0;
  // `getrandom` may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from `got`. Any other error gives up with an empty key rather than a partly filled
  // one.
  while (got < sizeof bytes) {
    const auto n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  // 16 bytes become 32 digits, the length `is_hex_key` asks for when the key is read back.
  std::string key =
      tessoru_base::hex_encode(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
  store->set_pref(kClientKeyPref, key);
  return key;
}

std::optional<std::string> server_error_msg(std::string_view body) {
  auto doc = tessoru_base::json::parse_bounded<nlohmann::json>(body);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("error");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  std::string msg = trimmed(it->get_ref<const std::string&>());
  if (msg.empty()) return std::nullopt;
  return msg;
}

std::string os_name() {
  struct utsname u {};
  std::string arch = "x86_64";
  // A failed call or an empty machine name keeps the default set above.
  if (::uname(&u) == 0 && u.machine[0] != '\0') arch = u.machine;
  return "linux " + arch;
}

nlohmann::ordered_json feedback_message(std::string_view app_version, std::string_view body,
                                        std::string_view client_key, std::string_view contact,
                                        std::string_view kind, std::string_view machine,
                                        std::string_view os) {
  // `ordered_json` keeps insertion order, so the order of these assignments is the order of the
  // members in the sent text.
  nlohmann::ordered_json m;
  m["app_version"] = app_version;
  m["body"] = body;
  m["client_key"] = client_key;
  m["contact"] = contact;
  m["kind"] = kind;
  m["machine"] = machine;
  m["os"] = os;
  return m;
}

namespace feedback_commands {

Outcome send_feedback(Invocation& inv) {
  if (!sync::configured()) return fail("这个版本没编进后端地址 —— 反馈发不出去");
  const auto& body = inv.get<std::string>("body");
  // Trimming serves the test only; the message is sent with its blanks as typed.
  if (trimmed(body).empty()) return fail("写点内容再发");
  AppState& state = inv.state();
  const std::string version = inv.app().package_version();
  const std::string machine = sync::machine_id(state.data_root);
  Send s;
  s.token = access_token(state);
  const std::string key = feedback_client_key(state.store.get());
  s.url = sync::url() + std::string(kFeedbackPath);
  s.anon_key = sync::anon_key();
  s.body = feedback_message(version, body, key, inv.get<std::string>("contact"),
                            inv.get<std::string>("kind"), machine, os_name())
               .dump();
  auto done = inv.blocking([&] { return post_message(s); });
  // Two layers of failure: the outer one is the blocking call itself, the inner one is the text
  // from `post_message`.
  if (!done) return fail(done.error());
  if (!*done) return fail(done->error());
  return answer_null();
}

Outcome my_feedback(Invocation& inv) {
  // Without the backend's address and key no read can succeed: there are no messages to show.
  if (!sync::configured()) return Body{Body::Kind::kJson, "[]"};
  AppState& state = inv.state();
  Read r;
  r.client_key = feedback_client_key(state.store.get());
  r.token = access_token(state);
  // With neither identity there is nothing to ask for, so the empty list is answered without a
  // request.
  if (r.client_key.empty() && !r.token) return Body{Body::Kind::kJson, "[]"};
  r.base = sync::url();
  r.anon_key = sync::anon_key();
  auto done = inv.blocking([&] { return read_rows(r); });
  if (!done) return fail(done.error());
  if (!*done) return fail(done->error());
  // Starting from an explicit array makes an empty result dump as "[]"; a default-made value would
  // dump as "null".
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (auto& row : **done) out.push_back(std::move(row));
  return Body{Body::Kind::kJson, out.dump()};
}

}  // namespace feedback_commands

}  // namespace tessoru
