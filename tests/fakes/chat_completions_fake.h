#pragma once
// A loopback stand-in for the chat-completions service.
//
// Listens on 127.0.0.1 at a free port on its own thread, records every request it receives and
// answers each POST /chat/completions with the next scripted answer (status, body, delay), or the
// default answer once the script is used up. `base_url()` is what the client's base-address
// variable takes.

#include <httplib.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessoru_fakes {

class ChatCompletionsFake {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };
  struct Recorded {
    std::string method;
    std::string path;
    std::string authorization;
    std::string content_type;
    std::string body;
  };

  // A 200 answer whose first choice carries `content`.
  static Answer content(const std::string& text) {
    nlohmann::json body = {{"id", "fake"},
                           {"object", "chat.completion"},
                           {"choices",
                            {{{"index", 0},
                              {"message", {{"role", "assistant"}, {"content", text}}},
                              {"finish_reason", "stop"}}}}};
    return {200, body.dump(), {}};
  }

  ChatCompletionsFake() {
    server_.Post("/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::lock_guard lock(mutex_);
        recorded_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                             req.get_header_value("Content-Type"), req.body});
        if (!script_.empty()) {
          a = std::move(script_.front());
          script_.pop_front();
        } else {
          a = default_;
        }
      }
      if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake chat service: no loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ChatCompletionsFake() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  ChatCompletionsFake(const ChatCompletionsFake&) = delete;
  ChatCompletionsFake& operator=(const ChatCompletionsFake&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Queues answers for the next requests, in order.
  void then(Answer a) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(a));
  }
  // The answer once the queue is empty (a 200 with the reply "はい" until set).
  void answer_always(Answer a) {
    std::lock_guard lock(mutex_);
    default_ = std::move(a);
  }

  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(mutex_);
    return recorded_.size();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  Answer default_ = content("はい");
  std::vector<Recorded> recorded_;
};

}  // namespace tessoru_fakes
