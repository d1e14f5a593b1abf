#pragma once
// Builds command calls whose answers the test can wait for and read.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "base/ipc.h"

namespace tessoru_test {

using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;

struct Captured {
  Call call;
  std::shared_ptr<std::promise<Answer>> promise;
  std::shared_future<Answer> future;

  bool settled() const {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Waits (up to 10 s) for the answer; a reply that never settles reads as an empty rejection.
  Answer get() const {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
    return future.get();
  }
};

inline Captured make_call(std::string name, std::string body = "{}", std::string window = "") {
  Captured c;
  c.promise = std::make_shared<std::promise<Answer>>();
  c.future = c.promise->get_future().share();
  c.call.name = std::move(name);
  c.call.body = std::move(body);
  c.call.window = std::move(window);
  c.call.reply = std::make_shared<tessoru_base::ipc::Reply>(
      [p = c.promise](Answer a) { p->set_value(std::move(a)); });
  return c;
}

inline std::string describe(const Answer& a) {
  switch (a.kind) {
    case Answer::Kind::kJson:
      return "OK " + a.data;
    case Answer::Kind::kBytes:
      return "BYTES " + a.data;
    default:
      return "ERR " + a.data;
  }
}

}  // namespace tessoru_test
