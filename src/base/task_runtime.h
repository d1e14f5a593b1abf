#pragma once
// The task runtime: a worker pool for short tasks and a blocking pool for tasks that wait on I/O,
// locks or child processes.
//
// Workers are fixed in number (the hardware concurrency). The blocking pool starts empty, grows one
// thread whenever work arrives and every thread is busy (up to a cap, beyond which work queues),
// and threads idle longer than the idle time-out retire. An exception that escapes a task is
// written to standard error and the thread carries on; `run_blocking` hands it to the future
// instead.
//
// Destruction stops taking new work, runs the work already queued, and joins every thread. Work
// handed in after that is dropped (a `run_blocking` future then holds std::future_error
// broken_promise).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/threads.h"

namespace tessoru_base {

class TaskRuntime {
 public:
  using Task = std::move_only_function<void()>;

  struct Options {
    std::size_t workers = 0;         // 0: std::thread::hardware_concurrency() (at least 1)
    std::size_t blocking_cap = 512;  // most blocking threads alive at once
    std::chrono::milliseconds blocking_idle{10'000};  // an idle blocking thread retires after this
  };

  TaskRuntime();
  explicit TaskRuntime(Options options);
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();

  // The process-wide runtime, built on first use and never destroyed (so tasks still running at
  // exit never see a torn-down pool).
  static TaskRuntime& global();

  // Queues `fn` on the worker pool.
  void spawn(Task fn);
  // Queues `fn` on the blocking pool.
  void spawn_blocking(Task fn);

  // Runs `f` on the blocking pool; the future holds its result or its exception.
  template <class F>
  auto run_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    std::packaged_task<R()> task(std::forward<F>(f));
    auto future = task.get_future();
    spawn_blocking([task = std::move(task)]() mutable { task(); });
    return future;
  }

  std::size_t worker_count() const noexcept { return workers_.size(); }
  // Blocking threads alive right now (busy or idle).
  std::size_t blocking_threads() const;

 private:
  void worker_loop();
  void blocking_loop();
  static void run_task(Task& task) noexcept;

  Options options_;

  mutable std::mutex worker_mutex_;
  std::condition_variable worker_cv_;
  std::deque<Task> worker_queue_;
  bool stopping_ = false;
  std::vector<Thread> workers_;

  mutable std::mutex blocking_mutex_;
  std::condition_variable blocking_cv_;
  std::condition_variable blocking_done_cv_;
  std::deque<Task> blocking_queue_;
  bool blocking_stopping_ = false;
  std::size_t blocking_alive_ = 0;
  std::size_t blocking_idle_ = 0;
};

}  // namespace tessoru_base
