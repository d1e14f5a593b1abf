#pragma once
// A value behind a mutex that breaks when a guarded section ends by an exception.
//
// Every access goes through `with`, which runs a function on the value under the lock. If the
// function throws, the exception is swallowed, the object is marked broken for good and the call
// answers "no value"; every later call answers "no value" without touching the object. Callers turn
// "no value" into their own failure answer (an empty list, false, nothing).

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessoru_base {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs f(T&) under the lock. Answers f's result, or nullopt when the object is broken or f threw.
  // A function returning void answers true when it ran to its end.
  template <class F>
  auto with(F&& f) {
    using R = std::invoke_result_t<F, T&>;
    using Out = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
    std::lock_guard lock(mutex_);
    if (broken_) return Out{};
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(f)(value_);
        return Out{true};
      } else {
        return Out{std::forward<F>(f)(value_)};
      }
    } catch (...) {
      broken_ = true;
      return Out{};
    }
  }

  // Like `with`, but answers `fallback` in place of "no value".
  template <class F, class R = std::invoke_result_t<F, T&>>
  R with_or(R fallback, F&& f) {
    auto out = with(std::forward<F>(f));
    return out ? std::move(*out) : std::move(fallback);
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace tessoru_base
