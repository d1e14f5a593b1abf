/*
 * Runs move-only callables on named pthreads and ties each thread to a movable handle.
 * spawn_thread packs name and body into a heap-allocated Start and passes its raw pointer through
 * pthread_create to thread_main, which takes ownership, names itself and runs the body. The
 * returned Thread carries a joinable flag that join, detach and moves clear, so a pthread is
 * joined or detached at most once.
 */
#include "base/threads.h"

#include <unistd.h>

#include <limits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace tessoru_base {
namespace {

struct Start {
  std::string name;
  std::move_only_function<void()> fn;
};

void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_thread_name(start->name);
  try {
    start->fn();
  } catch (const std::exception& e) {
    // start->name still holds the full name here, while the system shows the one cut to 15 bytes.
    std::fprintf(stderr, "[tessoru] thread %s ended by an exception: %s\n", start->name.c_str(),
                 e.what());
  } catch (...) {
    std::fprintf(stderr, "[tessoru] thread %s ended by an unknown exception\n",
                 start->name.c_str());
  }
  return nullptr;
}

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be buf.
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace

std::string truncate_thread_name(std::string_view name) {
  if (name.size() <= kThreadNameMax) return std::string(name);
  // name[cut] is the first byte left out. For one ASCII letter and five 3-byte kana (16 bytes),
  // name[15] is a continuation byte, so cut steps from 15 to 13 and the fifth kana is dropped
  // whole.
  std::size_t cut = kThreadNameMax;
  // Step back over continuation bytes so no multi-byte sequence is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void set_thread_name(std::string_view name) {
  pthread_setname_np(pthread_self(), truncate_thread_name(name).c_str());
}

std::string current_thread_name() {
  char buf[kThreadNameMax + 1] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(other.joinable_) {
  other.joinable_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined first, so assignment can block; overwriting its handle
    // would leave it neither joined nor detached.
    join();
    handle_ = other.handle_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

Thread::~Thread() {
  join();
}

void Thread::join() {
  if (!joinable_) return;
  joinable_ = false;
  if (pthread_equal(handle_, pthread_self())) {
    pthread_detach(handle_);
    return;
  }
  pthread_join(handle_, nullptr);
}

void Thread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(handle_);
}

std::expected<Thread, std::string> spawn_thread(std::string name,
                                                std::move_only_function<void()> fn,
                                                std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return std::unexpected(errno_text(err));
  if (stack_bytes > 0) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto min = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = stack_bytes < min ? min : stack_bytes;
    // Rounds up to a whole number of pages: with 4096-byte pages, 20000 becomes 5 * 4096 = 20480.
    size = (size + page - 1) / page * page;
    if (int err = pthread_attr_setstacksize(&attr, size); err != 0) {
      pthread_attr_destroy(&attr);
      return std::unexpected("cannot set the stack size of thread " + name + ": " +
                             errno_text(err));
    }
  }
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(fn)});
  pthread_t handle;
  int err = pthread_create(&handle, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (err != 0) {
    return std::unexpected("cannot start thread " + start->name + ": " + errno_text(err));
  }
  // Released only after success: on failure `start` still owns the name used in the message. Once
  // the thread runs it may already have freed the Start, so nothing may read through `start` from
  // here on.
  start.release();  // now owned by the thread
  return Thread(handle);
}

}  // namespace tessoru_base
