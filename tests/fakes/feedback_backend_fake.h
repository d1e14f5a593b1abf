/*
 * Runs an HTTP server on its own thread for the object's lifetime, so a test can point a client at
 * base_url(), choose replies with the on_ setters and read back what arrived through requests().
 * The test's thread and the server's handlers share the answers and the record, all guarded by one
 * mutex. An answer stays in force until it is replaced, so set it before the request it is meant
 * for.
 */
#pragma once
// A loopback stand-in for the cloud backend's feedback endpoints.
//
// POST /functions/v1/feedback answers the "inbox" answer when the body's "op" is "inbox" and the
// "send" answer otherwise; GET /rest/v1/feedback answers the "rows" answer. Every request is
// recorded with its headers, query and body.

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessoru_fakes {

class FeedbackBackendFake {
 public:
  struct Answer {
    int status = 200;
    std::string body = "{}";
  };
  struct Recorded {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::string apikey;
    std::string authorization;
    std::string content_type;
    std::string body;
  };

  FeedbackBackendFake() {
    server_.Post("/functions/v1/feedback",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   // With exceptions off, malformed JSON parses to a discarded value that is not
                   // an object, so a body such as `[]` or `{` gets the send answer.
                   auto doc = nlohmann::json::parse(req.body, nullptr, false);
                   const bool inbox = doc.is_object() && doc.value("op", "") == "inbox";
                   reply(req, res, inbox ? inbox_ : send_);
                 });
    server_.Get("/rest/v1/feedback", [this](const httplib::Request& req, httplib::Response& res) {
      reply(req, res, rows_);
    });
    // Binding before the thread starts fixes port_ early, which lets base_url() read it without
    // the lock.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake feedback backend: no loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FeedbackBackendFake() {
    // stop() makes listen_after_bind() return; without it the join would wait forever.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FeedbackBackendFake(const FeedbackBackendFake&) = delete;
  FeedbackBackendFake& operator=(const FeedbackBackendFake&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void on_send(Answer a) { set(send_, std::move(a)); }
  void on_inbox(Answer a) { set(inbox_, std::move(a)); }
  void on_rows(Answer a) { set(rows_, std::move(a)); }

  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  void set(Answer& slot, Answer a) {
    std::lock_guard lock(mutex_);
    slot = std::move(a);
  }
  void reply(const httplib::Request& req, httplib::Response& res, const Answer& slot) {
    Answer a;
    {
      // Recording and copying the answer under one lock means a client that has its reply will
      // find its request in requests().
      std::lock_guard lock(mutex_);
      recorded_.push_back({req.method, req.path, req.target, req.get_header_value("apikey"),
                           req.get_header_value("Authorization"),
                           req.get_header_value("Content-Type"), req.body});
      a = slot;
    }
    res.status = a.status;
    res.set_content(a.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  Answer send_;
  Answer inbox_ = {200, R"({"items":[]})"};
  Answer rows_ = {200, "[]"};
  std::vector<Recorded> recorded_;
};

}  // namespace tessoru_fakes
