#pragma once
// A slot that is filled at most once and then read without a lock.
//
// The slot owns its value through a shared_ptr, so it works with types that are only declared where
// the slot is declared. Readers call `get`, which never blocks: they see either nothing or the
// finished object. A second fill leaves the first value in place and discards the new one.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace tessoru_base {

template <class T>
class OnceSlot {
 public:
  OnceSlot() = default;
  OnceSlot(const OnceSlot&) = delete;
  OnceSlot& operator=(const OnceSlot&) = delete;

  // Fills the slot. Answers true when this call filled it; false when it was already filled (the
  // new value is dropped) or the value is null.
  bool set(std::shared_ptr<T> value) {
    if (!value) return false;
    std::lock_guard lock(fill_mutex_);
    if (owner_) return false;
    owner_ = std::move(value);
    ptr_.store(owner_.get(), std::memory_order_release);
    return true;
  }

  template <class... Args>
  bool emplace(Args&&... args) {
    if (filled()) return false;
    return set(std::make_shared<T>(std::forward<Args>(args)...));
  }

  // The value, or null while the slot is empty. Never blocks.
  T* get() const noexcept { return ptr_.load(std::memory_order_acquire); }
  bool filled() const noexcept { return get() != nullptr; }
  explicit operator bool() const noexcept { return filled(); }

  // A shared handle to the value (empty while the slot is empty), for callers that keep it beyond
  // the slot's owner.
  std::shared_ptr<T> shared() const {
    if (!filled()) return nullptr;
    std::lock_guard lock(fill_mutex_);
    return owner_;
  }

  // Answers the value, building it with `make()` (answering a shared_ptr<T>, null for "could not")
  // when the slot is still empty. Concurrent first callers build once; a null result leaves the
  // slot empty so a later call tries again.
  template <class F>
  T* get_or_fill(F&& make) {
    if (T* v = get()) return v;
    std::lock_guard lock(fill_mutex_);
    if (owner_) return owner_.get();
    std::shared_ptr<T> made = std::forward<F>(make)();
    if (!made) return nullptr;
    owner_ = std::move(made);
    ptr_.store(owner_.get(), std::memory_order_release);
    return owner_.get();
  }

 private:
  mutable std::mutex fill_mutex_;
  std::shared_ptr<T> owner_;
  std::atomic<T*> ptr_{nullptr};
};

}  // namespace tessoru_base
