/*
 * Runs an HTTP server on a loopback port and answers sign-in, table, function and storage requests
 * from memory. The server's handlers lead to dispatch, which splits off control requests, logs the
 * others, matches them against holds and faults, and then sends the fault's answer or calls serve.
 * serve checks route, key and content type before passing the request on to the code for its area.
 * They share state under one non-recursive mutex: helpers such as bearer_user and token_answer
 * expect it held, while public methods touching that state take it themselves, so code that holds
 * it must not call them.
 */
#include "fakes/cloud_backend_fake.h"

#include <chrono>
#include <ctime>
#include <random>
#include <stdexcept>

#include "base/digest.h"

namespace tessoru_fakes {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::string_view kStoragePrefix = "/storage/v1/presigned/";

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 text survives.
std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Keeps an absent header apart from an empty one: the log shows null for the first and "" for the
// second.
std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// The separator keeps the parts from running together. It also lets wipe-content erase by the
// prefix "user-1" plus separator without touching the objects of "user-10".
std::string object_key(const std::string& user_id, const std::string& kind,
                       const std::string& name) {
  return user_id + '\x1f' + kind + '\x1f' + name;
}

ojson nullable(const std::optional<std::string>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

bool json_type(const httplib::Request& req) {
  const auto type = lower_ascii(req.get_header_value("Content-Type"));
  // A prefix test, so parameters may follow: "Application/JSON; charset=utf-8" passes. A missing
  // header reads as an empty string and fails.
  return type.starts_with("application/json");
}

std::string message_body(std::string_view message) {
  ojson body;
  body["message"] = message;
  return body.dump();
}

}  // namespace

// ---- Hold ----

void CloudBackendFake::Hold::wait_arrived() {
  std::unique_lock lock(mutex_);
  // The predicate covers a request that arrived before this call, which then returns at once.
  // There is no timeout.
  cv_.wait(lock, [&] { return arrived_; });
}

bool CloudBackendFake::Hold::arrived() const {
  std::lock_guard lock(mutex_);
  return arrived_;
}

void CloudBackendFake::Hold::release() {
  {
    std::lock_guard lock(mutex_);
    // The flag is never set back, so a release that comes before the request makes enter return
    // without waiting.
    released_ = true;
  }
  cv_.notify_all();
}

void CloudBackendFake::Hold::enter() {
  std::unique_lock lock(mutex_);
  arrived_ = true;
  // The test waiting for the arrival and the request waiting for the release share one condition
  // variable, and each wait checks its own flag. The notified test can go on once the wait below
  // gives up the lock.
  cv_.notify_all();
  cv_.wait(lock, [&] { return released_; });
}

// ---- Life ----

CloudBackendFake::CloudBackendFake(Options options) : options_(std::move(options)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  // The patterns match any path, so routing and the 404 for unknown paths are left to serve and
  // control, and unknown paths are logged too.
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  // A request without Content-Length or chunked body has no body: answered as such, where the
  // server would otherwise wait for the connection to close and refuse it with 400.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const bool bodied = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                        req.method == "DELETE";
    if (!bodied || req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    dispatch(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding happens here, before the thread starts, so that port_ is final before another thread
  // or base_url reads it.
  port_ = server_.bind_to_any_port("127.0.0.1");
  // Thrown while thread_ is still empty; a joinable thread at this point would terminate the
  // program when the members are destroyed.
  if (port_ <= 0) throw std::runtime_error("fake cloud backend: no loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CloudBackendFake::~CloudBackendFake() {
  reset();
  // stop makes listen_after_bind return, which lets the join below finish. The join must come
  // before the members go away, because the handlers use them through this.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string CloudBackendFake::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::int64_t CloudBackendFake::now() const {
  // The clock is called from server threads as well as the test's thread, often with mutex_ held.
  // It must therefore be callable from several threads and must not call a method of this object
  // that locks.
  if (options_.clock) return options_.clock();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Needs mutex_ for counter_; the generator is per thread and needs no lock. The random number
// comes first and the cut to 40 characters can drop the counter, so distinct tokens rest on the
// random part.
std::string CloudBackendFake::new_token() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return tessoru_base::hex_encode(std::to_string(rng()) + ":" + std::to_string(++counter_))
      .substr(0, 40);
}

// ---- C++ control ----

void CloudBackendFake::add_user(std::string email, std::string password, bool confirmed) {
  std::lock_guard lock(mutex_);
  // Adding a known e-mail updates that account in place: its id, the first spelling of its
  // address, its tokens and its rows stay.
  if (User* u = user_by_email(email)) {
    u->password = std::move(password);
    u->confirmed = confirmed;
    return;
  }
  User u;
  // Users are never removed, not even by reset, so size plus one gives a fresh id: user-1, user-2
  // and so on.
  u.id = "user-" + std::to_string(users_.size() + 1);
  u.email = std::move(email);
  u.password = std::move(password);
  u.confirmed = confirmed;
  // The vector may move its elements here, so a User pointer from a lookup must not outlive the
  // lock under which it was obtained.
  users_.push_back(std::move(u));
}

void CloudBackendFake::configure(Config config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

CloudBackendFake::Config CloudBackendFake::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void CloudBackendFake::add_fault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::shared_ptr<CloudBackendFake::Hold> CloudBackendFake::hold(std::string method,
                                                               std::string path) {
  auto h = std::make_shared<Hold>();
  std::lock_guard lock(mutex_);
  // The key has the same form as the one dispatch builds, "POST /auth/v1/token" for example,
  // without the query. Two holds with one key are used up in the order they were added, one
  // request each.
  holds_.emplace_back(method + " " + path, h);
  return h;
}

// Users, tokens, rows, objects, feedback and the configuration stay as they are. The holds still
// in the list are moved out first and released after the lock is dropped, so mutex_ is not kept
// while a Hold's own mutex is taken.
void CloudBackendFake::reset() {
  std::vector<std::pair<std::string, std::shared_ptr<Hold>>> holds;
  {
    std::lock_guard lock(mutex_);
    log_.clear();
    faults_.clear();
    holds.swap(holds_);
  }
  for (auto& [key, h] : holds) h->release();
}

std::vector<CloudBackendFake::Logged> CloudBackendFake::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

ojson CloudBackendFake::log_json() const {
  ojson out = ojson::array();
  // log() hands back a copy, so the encoding below runs without the lock and requests can go on
  // being logged.
  for (const auto& l : log()) {
    ojson e;
    e["method"] = l.method;
    e["target"] = l.target;
    e["apikey"] = nullable(l.apikey);
    e["authorization"] = nullable(l.authorization);
    e["prefer"] = nullable(l.prefer);
    e["content_type"] = nullable(l.content_type);
    // A body that is not UTF-8 (gzip, speech) cannot be a JSON string: it goes as base64.
    try {
      (void)ojson(l.body).dump();
      e["body"] = l.body;
      e["body_base64"] = false;
    } catch (const nlohmann::json::exception&) {
      e["body"] = tessoru_base::base64_encode(l.body);
      e["body_base64"] = true;
    }
    out.push_back(std::move(e));
  }
  return out;
}

ojson CloudBackendFake::rows(const std::string& table) const {
  std::lock_guard lock(mutex_);
  ojson out = ojson::array();
  if (table == "feedback") {
    for (const auto& f : feedback_) {
      ojson r;
      // An empty user id marks a message sent without an account; it gets a null e-mail.
      const User* u = f.user_id.empty() ? nullptr : user_by_id(f.user_id);
      r["email"] = u ? ojson(u->email) : ojson(nullptr);
      for (const auto& [name, v] : f.row.items()) r[name] = v;
      out.push_back(std::move(r));
    }
    return out;
  }
  for (const auto& row : tables_.all_rows(table)) {
    ojson r;
    const User* u = user_by_id(row["user_id"].get<std::string>());
    r["email"] = u ? u->email : "";
    for (const auto& [name, v] : row.items()) {
      // The internal id is dropped because the e-mail put in front stands for it. Tests then need
      // not know the order in which users were added.
      if (name != "user_id") r[name] = v;
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool CloudBackendFake::put_rows(const std::string& table, const std::string& email,
                                const json& rows) {
  std::lock_guard lock(mutex_);
  const User* u = user_by_email(email);
  return u && tables_.put_rows(table, u->id, rows);
}

std::vector<CloudBackendFake::Object> CloudBackendFake::objects() const {
  std::lock_guard lock(mutex_);
  std::vector<Object> out;
  // The order is that of the map's text keys: the objects of user-1 come first, then those of
  // user-10, then those of user-2.
  for (const auto& [key, o] : objects_) out.push_back(o);
  return out;
}

std::optional<std::string> CloudBackendFake::object(const std::string& email,
                                                    const std::string& kind,
                                                    const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, o] : objects_) {
    if (lower_ascii(o.email) == lower_ascii(email) && o.kind == kind && o.name == name) {
      return o.bytes;
    }
  }
  return std::nullopt;
}

bool CloudBackendFake::put_object(const std::string& email, const std::string& kind,
                                  const std::string& name, std::string bytes,
                                  std::string content_type) {
  std::lock_guard lock(mutex_);
  const User* u = user_by_email(email);
  if (!u) return false;
  // Replaces an object under the same key whole, content type included. The e-mail is stored in
  // the account's spelling, not the caller's.
  objects_[object_key(u->id, kind, name)] = {u->email, kind, name, std::move(bytes),
                                             std::move(content_type)};
  return true;
}

bool CloudBackendFake::access_token_live(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = access_.find(token);
  // The same limit as in bearer_user: a token that expires at 1000 is live at 999 and dead at
  // 1000.
  return it != access_.end() && now() < it->second.expires_at;
}

bool CloudBackendFake::refresh_token_live(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = refresh_.find(token);
  return it != refresh_.end() && !it->second.used;
}

// ---- Users and tokens (mutex held) ----

const CloudBackendFake::User* CloudBackendFake::user_by_id(const std::string& id) const {
  for (const auto& u : users_) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

CloudBackendFake::User* CloudBackendFake::user_by_email(const std::string& email) {
  const std::string want = lower_ascii(email);
  for (auto& u : users_) {
    if (lower_ascii(u.email) == want) return &u;
  }
  return nullptr;
}

std::optional<std::string> CloudBackendFake::bearer_user(const httplib::Request& req) const {
  const std::string auth = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // The scheme is matched exactly, capital letter and single space included. A missing header
  // reads as empty and ends here too.
  if (!auth.starts_with(kBearer)) return std::nullopt;
  auto it = access_.find(auth.substr(kBearer.size()));
  if (it == access_.end() || now() >= it->second.expires_at) return std::nullopt;
  return it->second.user_id;
}

// Style a has no place for the code: a 400 becomes "invalid_grant" whatever its cause, and only
// the description tells them apart. Style b carries the code through.
CloudBackendFake::Reply CloudBackendFake::auth_refusal(int status, const std::string& code,
                                                       const std::string& message) const {
  ojson body;
  if (config_.error_style == ErrorStyle::a) {
    body["error"] = status == 401 ? "unauthorized" : "invalid_grant";
    body["error_description"] = message;
  } else {
    body["code"] = status;
    body["error_code"] = code;
    body["msg"] = message;
  }
  return {status, body.dump()};
}

CloudBackendFake::Reply CloudBackendFake::token_answer(const User& user,
                                                       const std::string& family) {
  const std::string access = new_token();
  const std::string refresh = new_token();
  // With expires_in unset the answer omits that member but still gives expires_at, 3600 seconds
  // ahead. A configured 0 makes a token that is dead from the start, since expiry is tested with
  // now() >= expires_at.
  const std::int64_t lifetime = config_.expires_in.value_or(3600);
  // Access and refresh token carry the same family, which is how logout later finds all that came
  // from one sign-in.
  access_[access] = {user.id, family, now() + lifetime};
  refresh_[refresh] = {user.id, family, false};
  ojson body;
  body["access_token"] = access;
  body["token_type"] = "bearer";
  if (config_.expires_in) body["expires_in"] = *config_.expires_in;
  body["expires_at"] = now() + lifetime;
  body["refresh_token"] = refresh;
  if (!config_.omit_user) {
    ojson u;
    u["id"] = user.id;
    u["aud"] = "authenticated";
    u["email"] = user.email;
    body["user"] = std::move(u);
  }
  return {200, body.dump()};
}

// ---- Requests ----

void CloudBackendFake::dispatch(const httplib::Request& req, httplib::Response& res) {
  // Leaves before the log, the holds and the faults, so a fault or hold set on a control path has
  // no effect.
  if (req.path.starts_with("/_fake/")) {
    control(req, res);
    return;
  }
  std::shared_ptr<Hold> held;
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    // Logged before any waiting or failing, so a test that sees the request arrive at a Hold also
    // finds it in the log, and faulted requests are there as well.
    log_.push_back({req.method, req.target, header(req, "apikey"), header(req, "Authorization"),
                    header(req, "Prefer"), header(req, "Content-Type"), req.body});
    const std::string key = req.method + " " + req.path;
    for (auto it = holds_.begin(); it != holds_.end(); ++it) {
      if (it->first == key) {
        held = it->second;
        // Taken out under the lock, so that a second request with the same key passes by. The
        // shared pointer keeps the Hold alive after the erase.
        holds_.erase(it);
        break;
      }
    }
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->method == req.method && it->path == req.path) {
        // Only the first fault that matches is looked at, even while it is skipping. With skip 1
        // and count 2, the first request passes, the second and third get the fault, and then it
        // is erased.
        if (it->skip > 0) {
          --it->skip;
          break;
        }
        // Copied before the count is lowered, because the erase below would destroy the entry. A
        // count of 0 is never lowered, so such a fault stays until reset.
        fault = *it;
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        break;
      }
    }
  }
  // Must run without mutex_: otherwise one held request would block the other requests and the
  // test's own calls. The fault was picked above, so one added during the hold does not reach this
  // request.
  if (held) held->enter();
  Reply reply;
  if (fault && fault->delay_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
  }
  if (fault && fault->status != 0) {
    // serve is not called, so the failed request changes nothing: a refresh token sent with it can
    // still be used.
    reply = {fault->status, fault->body};
  } else {
    reply = serve(req);
  }
  res.status = reply.status;
  res.set_content(reply.body, reply.content_type.c_str());
}

CloudBackendFake::Reply CloudBackendFake::serve(const httplib::Request& req) {
  // Comes before the key check, because these requests must carry no key, and before the lock,
  // because storage takes the mutex itself and locking twice would deadlock.
  if (req.path.starts_with(kStoragePrefix)) return storage(req);
  const bool is_auth = req.path.starts_with("/auth/v1/");
  const bool is_rest = req.path.starts_with("/rest/v1/");
  const bool is_function = req.path.starts_with("/functions/v1/");
  if (!is_auth && !is_rest && !is_function) return {404, message_body("no route")};
  if (req.get_header_value("apikey") != options_.anon_key) {
    return {401, message_body("Invalid API key")};
  }
  // An empty body needs no content type, which lets GET and a bare logout through.
  if (!req.body.empty() && !json_type(req)) {
    return {415, message_body("Content-Type must be application/json")};
  }
  // Held until the answer is built, so a grant, a write or a wipe is seen by other requests as one
  // step.
  std::lock_guard lock(mutex_);
  if (is_auth) return auth(req);
  // The feedback function takes messages without an account too.
  if (req.path == "/functions/v1/feedback") return feedback(req);
  const auto user = bearer_user(req);
  if (!user) {
    ojson body;
    body["code"] = "PGRST301";
    body["message"] = "JWT expired";
    return {401, body.dump()};
  }
  return is_rest ? rest(req, *user) : functions(req, *user);
}

CloudBackendFake::Reply CloudBackendFake::auth(const httplib::Request& req) {
  if (req.path == "/auth/v1/logout" && req.method == "POST") return logout(req);
  if (req.path != "/auth/v1/token" || req.method != "POST") return {404, message_body("no route")};
  // With exceptions turned off, bad or empty input gives a discarded value, which is not an object
  // and so meets the check below.
  const auto body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    return auth_refusal(400, "validation_failed", "Could not parse request body as JSON");
  }
  const std::string grant = req.get_param_value("grant_type");
  if (grant == "password") return password_grant(body);
  if (grant == "refresh_token") return refresh_grant(body);
  return auth_refusal(400, "unsupported_grant_type", "Unsupported grant type");
}

CloudBackendFake::Reply CloudBackendFake::password_grant(const json& body) {
  const auto email = body.find("email");
  const auto password = body.find("password");
  if (email == body.end() || !email->is_string() || password == body.end() ||
      !password->is_string()) {
    return auth_refusal(400, "validation_failed", "missing email or phone");
  }
  User* user = user_by_email(email->get<std::string>());
  // An unknown address and a wrong password get the same answer. An unconfirmed account is
  // reported only once the password is right.
  if (!user || user->password != password->get<std::string>()) {
    return auth_refusal(400, "invalid_credentials", "Invalid login credentials");
  }
  if (!user->confirmed) return auth_refusal(400, "email_not_confirmed", "Email not confirmed");
  // Each sign-in starts its own family, so logging out of one leaves the user's other sign-ins
  // alive.
  return token_answer(*user, "family-" + std::to_string(++counter_));
}

CloudBackendFake::Reply CloudBackendFake::refresh_grant(const json& body) {
  const auto token = body.find("refresh_token");
  if (token == body.end() || !token->is_string()) {
    return auth_refusal(400, "validation_failed", "refresh_token required");
  }
  auto it = refresh_.find(token->get<std::string>());
  if (it == refresh_.end()) {
    return auth_refusal(400, "refresh_token_not_found",
                        "Invalid Refresh Token: Refresh Token Not Found");
  }
  if (it->second.used) {
    return auth_refusal(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  // The entry is marked and kept, so a second use is answered with "already used" and not "not
  // found". Access tokens issued earlier in the family stay live until they expire.
  it->second.used = true;
  const User* user = user_by_id(it->second.user_id);
  if (!user) {
    return auth_refusal(400, "refresh_token_not_found",
                        "Invalid Refresh Token: Refresh Token Not Found");
  }
  // The family is passed by reference out of the map while token_answer inserts into that map.
  // This works because inserting into a std::map leaves its elements in place.
  return token_answer(*user, it->second.family);
}

CloudBackendFake::Reply CloudBackendFake::logout(const httplib::Request& req) {
  const std::string auth = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  auto it = auth.starts_with(kBearer) ? access_.find(auth.substr(kBearer.size())) : access_.end();
  if (it == access_.end() || now() >= it->second.expires_at) {
    return auth_refusal(401, "bad_jwt", "invalid JWT");
  }
  // A copy is needed: the first erase_if removes the entry that the iterator points to, and the
  // family is still compared after that.
  const std::string family = it->second.family;
  std::erase_if(access_, [&](const auto& e) { return e.second.family == family; });
  // Used refresh tokens of the family go as well, so after a logout they are answered as not
  // found.
  std::erase_if(refresh_, [&](const auto& e) { return e.second.family == family; });
  return {204, ""};
}

CloudBackendFake::Reply CloudBackendFake::rest(const httplib::Request& req,
                                               const std::string& user_id) {
  const std::string table = req.path.substr(std::string_view("/rest/v1/").size());
  // Feedback lives in its own vector and not in tables_, so it has to branch off before the table
  // calls.
  if (table == "feedback") return feedback_rows(req, user_id);
  QueryParams query(req.params.begin(), req.params.end());
  TableReply r;
  if (req.method == "GET") {
    r = tables_.select(table, user_id, query);
  } else if (req.method == "POST") {
    // The rule is read from the configuration on every write, so a change through configure counts
    // from the next request.
    r = tables_.insert(table, user_id, query, req.get_header_value("Prefer"), req.body,
                       config_.upsert);
  } else if (req.method == "PATCH") {
    r = tables_.update(table, user_id, query, req.body, config_.upsert);
  } else {
    return {405, message_body("method not allowed")};
  }
  return {r.status, r.body};
}

CloudBackendFake::Reply CloudBackendFake::functions(const httplib::Request& req,
                                                    const std::string& user_id) {
  if (req.method != "POST") return {405, message_body("method not allowed")};
  if (req.path == "/functions/v1/wipe-content") {
    // Removes rows and objects only. The account, its tokens, its feedback and the storage
    // addresses already handed out remain.
    tables_.wipe(user_id);
    std::erase_if(objects_, [&](const auto& e) { return e.first.starts_with(user_id + '\x1f'); });
    return {200, R"({"ok":true})"};
  }
  if (req.path != "/functions/v1/r2-presign") return {404, message_body("no such function")};
  const auto body = json::parse(req.body, nullptr, false);
  const auto field = [&](const char* name) -> std::optional<std::string> {
    // Gives nothing for a body that failed to parse, a missing member or one that is not a string.
    // The contains test must come first, since reading an absent key of a const json is undefined.
    if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return std::nullopt;
    return body[name].get<std::string>();
  };
  const auto op = field("op");
  const auto kind = field("kind");
  const auto name = field("name");
  if (op != "get" && op != "put") return {400, R"({"error":"bad op"})"};
  if (kind != "content" && kind != "audio") return {400, R"({"error":"bad kind"})"};
  if (kind == "audio" && (!name || name->empty())) return {400, R"({"error":"name required"})"};
  // For kind "content" the name may be absent and becomes "", but a name that is null or a number
  // is refused. The valid op has already shown that the body is an object.
  if (body.contains("name") && !name) return {400, R"({"error":"bad name"})"};
  const std::string token = new_token();
  // Nothing takes the entry out again, so an address can be used more than once, with the user,
  // operation and name fixed here.
  presigned_[token] = {user_id, *op, *kind, name.value_or("")};
  ojson answer;
  answer["url"] = base_url() + std::string(kStoragePrefix) + token;
  return {200, answer.dump()};
}

CloudBackendFake::Reply CloudBackendFake::storage(const httplib::Request& req) {
  if (req.has_header("apikey") || req.has_header("Authorization")) {
    return {400, R"({"error":"a presigned request carries no credentials"})"};
  }
  std::lock_guard lock(mutex_);
  auto it = presigned_.find(req.path.substr(kStoragePrefix.size()));
  if (it == presigned_.end()) return {403, R"({"error":"signature does not match"})"};
  const Presigned& p = it->second;
  const std::string key = object_key(p.user_id, p.kind, p.name);
  // The method must agree with the operation the address was made for; any other pair falls
  // through to the 403 at the end.
  if (p.op == "get" && req.method == "GET") {
    auto found = objects_.find(key);
    if (found == objects_.end()) return {404, R"({"error":"NoSuchKey"})"};
    return {200, found->second.bytes, found->second.content_type};
  }
  if (p.op == "put" && req.method == "PUT") {
    const User* u = user_by_id(p.user_id);
    // The upload's content type is kept and sent back by a later GET in place of the default JSON
    // type.
    objects_[key] = {u ? u->email : "", p.kind, p.name, req.body,
                     req.get_header_value("Content-Type")};
    return {200, ""};
  }
  return {403, R"({"error":"method does not match the signature"})"};
}

// ---- Feedback (mutex held) ----

std::string CloudBackendFake::iso_now() const {
  const std::time_t t = static_cast<std::time_t>(now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

CloudBackendFake::Reply CloudBackendFake::feedback(const httplib::Request& req) {
  if (req.method != "POST") return {405, message_body("method not allowed")};
  const auto body = ojson::parse(req.body, nullptr, false);
  if (!body.is_object()) return {400, R"({"error":"body must be a JSON object"})"};
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (text("op") == "inbox") {
    const auto key = text("client_key");
    // Messages sent without a client key are stored with "", so an empty key here would list them
    // all.
    if (!key || key->empty()) return {400, R"({"error":"client_key required"})"};
    ojson items = ojson::array();
    // Rows are appended as they arrive, so walking backwards puts the newest first without
    // comparing times.
    for (auto it = feedback_.rbegin(); it != feedback_.rend(); ++it) {
      if (it->row.value("client_key", "") == *key) items.push_back(it->row);
    }
    ojson answer;
    answer["items"] = std::move(items);
    return {200, answer.dump()};
  }
  const auto message = text("body");
  if (!message || message->empty()) return {400, R"({"error":"body required"})"};
  FeedbackRow f;
  // Feedback is never removed, so ids run 1, 2, 3 without gaps. A refusal below returns before the
  // push and uses up no id.
  f.id = static_cast<std::int64_t>(feedback_.size()) + 1;
  // A bearer token is optional here; a dead one is refused as elsewhere.
  if (req.has_header("Authorization")) {
    const auto user = bearer_user(req);
    if (!user) return {401, R"({"error":"invalid JWT"})"};
    f.user_id = *user;
  }
  f.row["id"] = f.id;
  f.row["kind"] = text("kind").value_or("");
  f.row["body"] = *message;
  f.row["reply"] = nullptr;
  f.row["created_at"] = iso_now();
  f.row["replied_at"] = nullptr;
  for (const char* name : {"app_version", "client_key", "contact", "machine", "os"}) {
    // A member that is missing or not a string is stored as "", so each row has the same columns
    // and a select on any of them works.
    f.row[name] = text(name).value_or("");
  }
  feedback_.push_back(std::move(f));
  return {200, "{}"};
}

CloudBackendFake::Reply CloudBackendFake::feedback_rows(const httplib::Request& req,
                                                        const std::string& user_id) {
  if (req.method != "GET") return {405, message_body("method not allowed")};
  std::vector<const FeedbackRow*> mine;
  for (const auto& f : feedback_) {
    if (f.user_id == user_id) mine.push_back(&f);
  }
  const std::string order = req.get_param_value("order");
  // Only this order is acted on; without it the rows stay as stored, oldest first.
  if (order == "created_at.desc") {
    std::stable_sort(mine.begin(), mine.end(), [](const FeedbackRow* a, const FeedbackRow* b) {
      // Times have whole seconds, so ties are likely in a test. The id breaks them: of messages 1
      // and 2 from the same second, 2 comes first.
      return a->row["created_at"].get<std::string>() > b->row["created_at"].get<std::string>() ||
             (a->row["created_at"] == b->row["created_at"] && a->id > b->id);
    });
  }
  std::size_t limit = mine.size();
  if (req.has_param("limit")) {
    try {
      // Capped at the number of rows, which keeps the index below in range: limit=5 with 2 rows
      // gives 2. Text without a leading number, or a number too large, throws and becomes the 400.
      limit = std::min<std::size_t>(limit, std::stoul(req.get_param_value("limit")));
    } catch (const std::exception&) {
      return {400, message_body("failed to parse limit")};
    }
  }
  std::vector<std::string> select;
  if (req.has_param("select")) {
    std::string list = req.get_param_value("select");
    for (std::size_t at = 0; at <= list.size();) {
      // A missing comma counts as one at the end of the list. For "id,body" the first turn takes 0
      // to 2 and the second 3 to 7; then at is 8, past the size, and the loop ends.
      const auto comma = std::min(list.find(',', at), list.size());
      select.push_back(list.substr(at, comma - at));
      at = comma + 1;
    }
  }
  ojson out = ojson::array();
  for (std::size_t i = 0; i < limit; ++i) {
    if (select.empty()) {
      out.push_back(mine[i]->row);
      continue;
    }
    ojson picked = ojson::object();
    for (const auto& col : select) {
      if (!mine[i]->row.contains(col))
        return {400, message_body("column feedback." + col + " does not exist")};
      picked[col] = mine[i]->row[col];
    }
    out.push_back(std::move(picked));
  }
  return {200, out.dump()};
}

// ---- HTTP control ----

void CloudBackendFake::control(const httplib::Request& req, httplib::Response& res) {
  // An empty body counts as {}, so GET and reset requests need none. No lock is taken here, since
  // the public methods called below lock for themselves.
  const auto body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  auto answer = [&](int status, const ojson& value) {
    res.status = status;
    res.set_content(value.dump(), "application/json");
  };
  if (!body.is_object()) return answer(400, message_body("body must be a JSON object"));
  const std::string& path = req.path;
  const bool post = req.method == "POST";
  if (post && path == "/_fake/users") {
    if (!body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
        !body["password"].is_string()) {
      return answer(400, message_body("email and password are required"));
    }
    add_user(body["email"], body["password"], body.value("confirmed", true));
    return answer(201, ojson::object());
  }
  if (post && path == "/_fake/config") {
    // Starts from the current settings, so members left out keep their values. For expires_in,
    // absent means unchanged while null means left out of token answers.
    Config c = config();
    if (body.contains("expires_in")) {
      if (body["expires_in"].is_null()) {
        c.expires_in.reset();
      } else {
        c.expires_in = body["expires_in"].get<std::int64_t>();
      }
    }
    c.omit_user = body.value("omit_user", c.omit_user);
    if (body.contains("error_style")) {
      // Any value other than "b" selects style a; in the same way, any upsert value other than
      // "always" selects the newer rule.
      c.error_style = body["error_style"] == "b" ? ErrorStyle::b : ErrorStyle::a;
    }
    if (body.contains("upsert")) {
      c.upsert = body["upsert"] == "always" ? UpsertRule::always : UpsertRule::newer;
    }
    configure(c);
    return answer(200, ojson::object());
  }
  if (post && path == "/_fake/fault") {
    Fault f;
    // Method and path are compared exactly, so a fault sent without either matches no request.
    // Left to the defaults, it applies once and, with status 0 and no delay, changes nothing.
    f.method = body.value("method", "");
    f.path = body.value("path", "");
    f.status = body.value("status", 0);
    f.body = body.value("body", "");
    f.delay_ms = body.value("delay_ms", 0);
    f.count = body.value("count", 1);
    f.skip = body.value("skip", 0);
    add_fault(std::move(f));
    return answer(200, ojson::object());
  }
  if (post && path == "/_fake/feedback/reply") {
    if (!body.contains("id") || !body["id"].is_number_integer() || !body.contains("reply") ||
        !body["reply"].is_string()) {
      return answer(400, message_body("id and reply are required"));
    }
    // This branch changes feedback_ directly and so needs the lock; iso_now takes none. A second
    // reply to the same id replaces the first and its time.
    std::lock_guard lock(mutex_);
    for (auto& f : feedback_) {
      if (f.id == body["id"].get<std::int64_t>()) {
        f.row["reply"] = body["reply"];
        f.row["replied_at"] = iso_now();
        return answer(200, ojson::object());
      }
    }
    return answer(404, message_body("no such message"));
  }
  if (post && path == "/_fake/reset") {
    reset();
    return answer(200, ojson::object());
  }
  if (req.method == "GET" && path == "/_fake/log") return answer(200, log_json());
  if (req.method == "GET" && path == "/_fake/objects") {
    ojson out = ojson::array();
    for (const auto& o : objects()) {
      ojson e;
      e["email"] = o.email;
      e["kind"] = o.kind;
      e["name"] = o.name;
      // Size and digest stand in for the bytes, which may not be UTF-8 and then could not be
      // written as a JSON string.
      e["size"] = o.bytes.size();
      e["sha256"] = tessoru_base::digest_hex(o.bytes);
      out.push_back(std::move(e));
    }
    return answer(200, out);
  }
  constexpr std::string_view kRows = "/_fake/rows/";
  if (path.starts_with(kRows)) {
    const std::string table = path.substr(kRows.size());
    if (req.method == "GET") return answer(200, rows(table));
    if (post) {
      if (!body.contains("email") || !body["email"].is_string() || !body.contains("rows")) {
        return answer(400, message_body("email and rows are required"));
      }
      if (!put_rows(table, body["email"], body["rows"])) {
        return answer(400, message_body("unknown user or table, or rows without their key"));
      }
      return answer(201, ojson::object());
    }
  }
  // Also reached when the path is known but the method is not the one it takes.
  answer(404, message_body("no such control"));
}

}  // namespace tessoru_fakes
