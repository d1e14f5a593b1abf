#pragma once
// What crosses between the page (or any other caller) and the command router: one call, its
// settle-once reply, and the sink that back-end events are handed to.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tessoru_base::ipc {

// The outcome of one command: a JSON text, raw bytes, or a rejection message.
struct Answer {
  enum class Kind { kJson, kBytes, kReject };
  Kind kind = Kind::kReject;
  std::string data;
};

// A reply that settles once: the first answer is delivered, later ones are ignored. Safe to settle
// from any thread; `deliver` runs on the settling thread. A reply dropped unsettled rejects.
class Reply {
 public:
  explicit Reply(std::function<void(Answer)> deliver) : deliver_(std::move(deliver)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { settle({Answer::Kind::kReject, "command ended without an answer"}); }

  bool resolve_json(std::string json) { return settle({Answer::Kind::kJson, std::move(json)}); }
  bool resolve_bytes(std::string bytes) { return settle({Answer::Kind::kBytes, std::move(bytes)}); }
  bool reject(std::string message) { return settle({Answer::Kind::kReject, std::move(message)}); }
  bool settled() const { return settled_.load(); }

 private:
  bool settle(Answer answer) {
    if (settled_.exchange(true)) return false;
    try {
      if (deliver_) deliver_(std::move(answer));
    } catch (...) {
      // A failing transport must not take the caller down with it.
    }
    return true;
  }

  std::function<void(Answer)> deliver_;
  std::atomic<bool> settled_{false};
};

// One command call: its name, its body (a JSON argument object, or raw bytes), the label of the
// calling window ("" when there is none) and the reply to settle.
struct Call {
  std::string name;
  std::string body;
  bool body_is_bytes = false;
  std::string window;
  std::shared_ptr<Reply> reply;
};

// Receives every back-end event: its name and its payload as JSON text.
using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

}  // namespace tessoru_base::ipc
