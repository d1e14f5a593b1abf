#pragma once
// Named threads over pthreads.
//
// Linux keeps at most 15 bytes of a thread's name; longer names are cut on a UTF-8 boundary so the
// name the system shows is still valid text. A thread body that throws never takes the process
// down: the exception is written to standard error and the thread ends.

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tessoru_base {

// The longest name Linux keeps for a thread, in bytes (without the terminating NUL).
inline constexpr std::size_t kThreadNameMax = 15;

// `name` cut to at most kThreadNameMax bytes without splitting a UTF-8 sequence.
std::string truncate_thread_name(std::string_view name);

// Names the calling thread (truncated as above).
void set_thread_name(std::string_view name);

// The calling thread's name as the system holds it.
std::string current_thread_name();

// A joinable thread handle. Movable, not copyable. A handle that is still joinable when destroyed
// joins its thread (as std::jthread does); detach first for a thread that lives on its own.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const noexcept { return joinable_; }
  // Waits for the thread to end. Does nothing on a handle that is not joinable, and never joins the
  // calling thread itself (that would deadlock): such a handle is detached instead.
  void join();
  void detach();

 private:
  friend std::expected<Thread, std::string> spawn_thread(std::string,
                                                         std::move_only_function<void()>,
                                                         std::size_t);
  explicit Thread(pthread_t handle) : handle_(handle), joinable_(true) {}

  pthread_t handle_{};
  bool joinable_ = false;
};

// Starts `fn` on a new thread named `name`. `stack_bytes` > 0 sets the stack size (rounded up to
// the page size and to the system minimum); 0 keeps the default. Answers the system's error text
// when the thread cannot be created.
std::expected<Thread, std::string> spawn_thread(std::string name,
                                                std::move_only_function<void()> fn,
                                                std::size_t stack_bytes = 0);

}  // namespace tessoru_base
