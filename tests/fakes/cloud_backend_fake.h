#pragma once
// A loopback stand-in for the cloud backend, on cpp-httplib, bound to 127.0.0.1 on a free port.
//
// Auth (/auth/v1/): password and refresh-token grants and logout. Users are matched by e-mail
// without regard to ASCII case; access tokens expire (after `expires_in`, by the fake's clock);
// refresh tokens work once; logout revokes every token of its sign-in. Refusals are written in one
// of two styles: "a" {"error":"invalid_grant","error_description":…} or
// "b" {"code":400,"error_code":…,"msg":…}.
//
// Access: a missing or wrong `apikey` is refused with 401 on /auth/, /rest/ and /functions/; the
// latter two also need a live bearer token. A request there with a body whose type is not JSON is
// refused with 415.
//
// REST (/rest/v1/): the tables vocab_sync, stat_sync and practice_sync (see cloud_fake_tables.h).
// Functions (/functions/v1/): r2-presign answers {"url"} of a storage address on this fake, bound
// to the user, the operation, the kind and the name; wipe-content removes the user's rows and
// objects; feedback (no bearer needed) stores a message {app_version, body, client_key, contact,
// kind, machine, os} as a row of the table feedback (with the account of a live bearer token) and
// answers {}, or, for {client_key, op "inbox"}, answers {"items": the rows of that client key,
// newest first}. GET /rest/v1/feedback?order=created_at.desc&limit=N&select=… answers the rows of
// the bearer's account. A row is {id, kind, body, reply null, created_at, replied_at null} and the
// message's other members; POST /_fake/feedback/reply {id, reply} answers it.
//
// Row rule of vocab_sync, stat_sync and practice_sync (what a real backend must keep as well):
// an upsert or a PATCH changes a stored row only when its `updated_at` is greater than the stored
// one ("newer", the default), or always ("always"); rows come back with the `updated_at` they were
// written with. The sync works with either; it stamps what it sends so that a newer-only backend
// takes every change (see src/sync/sync_run.h), and it allows each machine's clock to be off true
// time by up to 300 seconds. Storage refuses requests that carry `apikey` or `Authorization` (400),
// answers 404 for a missing object and 403 for an unknown address or the wrong method.
//
// Control (no key): POST /_fake/users {email,password,confirmed}; POST /_fake/config
// {expires_in (null: left out of token answers), omit_user, error_style, upsert};
// POST /_fake/fault {method,path,status (0: delay only),body,delay_ms,count (0: every request),
// skip};
// GET /_fake/log (each body as text, or as base64 with "body_base64": true when it is not UTF-8,
// as a gzip body is); GET and POST /_fake/rows/{table} (feedback included: GET only) (rows with
// their user's `email`; POST {email,rows} stores rows as given); GET /_fake/objects; POST
// /_fake/reset (log and faults). Control requests are not logged. Every method below does the same
// from C++.

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/cloud_fake_tables.h"

namespace tessoru_fakes {

class CloudBackendFake {
 public:
  enum class ErrorStyle { a, b };

  struct Options {
    std::string anon_key = "anon-test";
    std::function<std::int64_t()> clock;  // Unix seconds; the system clock when empty
  };

  struct Config {
    std::optional<std::int64_t> expires_in = 3600;  // nothing: left out (tokens then live 3600 s)
    bool omit_user = false;
    ErrorStyle error_style = ErrorStyle::a;
    UpsertRule upsert = UpsertRule::newer;
  };

  // Applies to the next `count` requests with this method and path (0: to every one), after
  // letting the first `skip` of them through.
  struct Fault {
    std::string method;
    std::string path;  // without the query
    int status = 0;    // 0: delay only, then the request is answered as usual
    std::string body;
    int delay_ms = 0;
    int count = 1;
    int skip = 0;
  };

  struct Logged {
    std::string method;
    std::string target;  // path and query as sent
    std::optional<std::string> apikey;
    std::optional<std::string> authorization;
    std::optional<std::string> prefer;
    std::optional<std::string> content_type;
    std::string body;
  };

  struct FeedbackRow {
    std::int64_t id = 0;
    std::string user_id;  // empty: sent without an account
    nlohmann::ordered_json row;
  };

  struct Object {
    std::string email;
    std::string kind;
    std::string name;
    std::string bytes;
    std::string content_type;
  };

  // The next request with a method and path waits here until the test releases it.
  class Hold {
   public:
    // Blocks until a request has arrived and is being held.
    void wait_arrived();
    bool arrived() const;
    void release();

   private:
    friend class CloudBackendFake;
    void enter();  // called by the request: announces it and waits for the release
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool released_ = false;
  };

  explicit CloudBackendFake(Options options);
  CloudBackendFake() : CloudBackendFake(Options{}) {}
  ~CloudBackendFake();
  CloudBackendFake(const CloudBackendFake&) = delete;
  CloudBackendFake& operator=(const CloudBackendFake&) = delete;

  std::string base_url() const;
  const std::string& anon_key() const { return options_.anon_key; }

  void add_user(std::string email, std::string password, bool confirmed = true);
  void configure(Config config);
  Config config() const;
  void add_fault(Fault fault);
  std::shared_ptr<Hold> hold(std::string method, std::string path);
  // Clears the log, the faults and the holds (releasing any request they hold).
  void reset();

  std::vector<Logged> log() const;
  nlohmann::ordered_json log_json() const;
  // The rows of a table with their user's e-mail in place of the user id.
  nlohmann::ordered_json rows(const std::string& table) const;
  bool put_rows(const std::string& table, const std::string& email, const nlohmann::json& rows);
  std::vector<Object> objects() const;
  std::optional<std::string> object(const std::string& email, const std::string& kind,
                                    const std::string& name = "") const;
  // Stores an object for a user as an upload would; false for an unknown user.
  bool put_object(const std::string& email, const std::string& kind, const std::string& name,
                  std::string bytes, std::string content_type);

  // Whether an access token or a refresh token is live right now.
  bool access_token_live(const std::string& token) const;
  bool refresh_token_live(const std::string& token) const;

 private:
  struct User {
    std::string id;
    std::string email;
    std::string password;
    bool confirmed = true;
  };
  struct AccessToken {
    std::string user_id;
    std::string family;
    std::int64_t expires_at = 0;
  };
  struct RefreshToken {
    std::string user_id;
    std::string family;
    bool used = false;
  };
  struct Presigned {
    std::string user_id;
    std::string op;
    std::string kind;
    std::string name;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  void dispatch(const httplib::Request& req, httplib::Response& res);
  void control(const httplib::Request& req, httplib::Response& res);
  Reply serve(const httplib::Request& req);
  Reply auth(const httplib::Request& req);
  Reply password_grant(const nlohmann::json& body);
  Reply refresh_grant(const nlohmann::json& body);
  Reply logout(const httplib::Request& req);
  Reply rest(const httplib::Request& req, const std::string& user_id);
  Reply functions(const httplib::Request& req, const std::string& user_id);
  Reply storage(const httplib::Request& req);
  Reply feedback(const httplib::Request& req);
  Reply feedback_rows(const httplib::Request& req, const std::string& user_id);
  std::string iso_now() const;
  Reply auth_refusal(int status, const std::string& code, const std::string& message) const;
  Reply token_answer(const User& user, const std::string& family);
  std::optional<std::string> bearer_user(const httplib::Request& req) const;
  const User* user_by_id(const std::string& id) const;
  User* user_by_email(const std::string& email);
  std::int64_t now() const;
  std::string new_token();

  Options options_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  Config config_;
  std::vector<User> users_;
  std::map<std::string, AccessToken> access_;
  std::map<std::string, RefreshToken> refresh_;
  std::map<std::string, Presigned> presigned_;
  std::map<std::string, Object> objects_;  // user id, kind and name → object
  CloudTables tables_;
  std::vector<Fault> faults_;
  std::vector<std::pair<std::string, std::shared_ptr<Hold>>> holds_;  // "METHOD path" → hold
  std::vector<Logged> log_;
  std::vector<FeedbackRow> feedback_;
  std::uint64_t counter_ = 0;
};

}  // namespace tessoru_fakes
