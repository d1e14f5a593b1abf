#include "base/task_runtime.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

namespace tessoru_base {

TaskRuntime::TaskRuntime() : TaskRuntime(Options{}) {}

TaskRuntime::TaskRuntime(Options options) : options_(options) {
  std::size_t n = options_.workers;
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  options_.blocking_cap = std::max<std::size_t>(1, options_.blocking_cap);
  workers_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto thread = spawn_thread("tessoru-worker", [this] { worker_loop(); });
    if (thread) {
      workers_.push_back(std::move(*thread));
    } else {
      std::fprintf(stderr, "[tessoru] task runtime: %s\n", thread.error().c_str());
    }
  }
  if (workers_.empty()) {
    // Without a single worker nothing would ever run; this is not a state to carry on in.
    std::fprintf(stderr, "[tessoru] task runtime: no worker thread could be started\n");
    std::terminate();
  }
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(worker_mutex_);
    stopping_ = true;
  }
  worker_cv_.notify_all();
  for (auto& t : workers_) t.join();

  std::unique_lock lock(blocking_mutex_);
  blocking_stopping_ = true;
  blocking_cv_.notify_all();
  // Blocking threads are detached; wait until the last one has left the loop.
  blocking_done_cv_.wait(lock, [this] { return blocking_alive_ == 0; });
}

TaskRuntime& TaskRuntime::global() {
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

void TaskRuntime::run_task(Task& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[tessoru] task ended by an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[tessoru] task ended by an unknown exception\n");
  }
}

void TaskRuntime::spawn(Task fn) {
  if (!fn) return;
  {
    std::lock_guard lock(worker_mutex_);
    if (stopping_) return;
    worker_queue_.push_back(std::move(fn));
  }
  worker_cv_.notify_one();
}

void TaskRuntime::worker_loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(worker_mutex_);
      worker_cv_.wait(lock, [this] { return stopping_ || !worker_queue_.empty(); });
      if (worker_queue_.empty()) return;  // stopping and drained
      task = std::move(worker_queue_.front());
      worker_queue_.pop_front();
    }
    run_task(task);
  }
}

void TaskRuntime::spawn_blocking(Task fn) {
  if (!fn) return;
  std::unique_lock lock(blocking_mutex_);
  if (blocking_stopping_) return;
  blocking_queue_.push_back(std::move(fn));
  if (blocking_idle_ >= blocking_queue_.size() || blocking_alive_ >= options_.blocking_cap) {
    lock.unlock();
    blocking_cv_.notify_one();
    return;
  }
  ++blocking_alive_;
  lock.unlock();
  auto thread = spawn_thread("tessoru-block", [this] { blocking_loop(); });
  if (thread) {
    thread->detach();
    return;
  }
  std::fprintf(stderr, "[tessoru] task runtime: %s\n", thread.error().c_str());
  lock.lock();
  --blocking_alive_;
  // The work stays queued; it runs once any blocking thread is free. With none alive at all it
  // would wait for the next spawn, so try once more to keep at least one thread.
  if (blocking_alive_ == 0) {
    ++blocking_alive_;
    lock.unlock();
    auto retry = spawn_thread("tessoru-block", [this] { blocking_loop(); });
    if (retry) {
      retry->detach();
      return;
    }
    lock.lock();
    --blocking_alive_;
    blocking_done_cv_.notify_all();
  }
}

void TaskRuntime::blocking_loop() {
  std::unique_lock lock(blocking_mutex_);
  for (;;) {
    if (blocking_queue_.empty()) {
      if (blocking_stopping_) break;
      ++blocking_idle_;
      bool woke = blocking_cv_.wait_for(lock, options_.blocking_idle, [this] {
        return blocking_stopping_ || !blocking_queue_.empty();
      });
      --blocking_idle_;
      if (!woke) break;  // idle too long: retire
      continue;
    }
    Task task = std::move(blocking_queue_.front());
    blocking_queue_.pop_front();
    lock.unlock();
    run_task(task);
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
  --blocking_alive_;
  // Notify under the lock: the destructor may free this object as soon as it sees zero.
  blocking_done_cv_.notify_all();
}

std::size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(blocking_mutex_);
  return blocking_alive_;
}

}  // namespace tessoru_base
