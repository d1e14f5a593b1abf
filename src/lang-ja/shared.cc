#include "lang-ja/shared.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace tessoru_lang_ja {
namespace {

struct Slot {
  std::mutex fill;
  std::optional<JapaneseProvider>
      provider;  // written once under `fill`, before `state` is published
  std::atomic<std::uint8_t> state{kSharedLoading};
};

Slot& slot() {
  // Lives until exit and is never destroyed, so threads still analysing at exit stay safe.
  static Slot* s = new Slot;
  return *s;
}

}  // namespace

const JapaneseProvider* init_shared(const std::filesystem::path& dir) {
  Slot& s = slot();
  std::lock_guard lock(s.fill);
  if (s.state.load(std::memory_order_acquire) == kSharedLoading) {
    auto made = JapaneseProvider::try_new(dir);
    if (made) s.provider.emplace(std::move(*made));
    s.state.store(made ? kSharedReady : kSharedFailed, std::memory_order_release);
  }
  return s.provider ? &*s.provider : nullptr;
}

const JapaneseProvider* shared() {
  Slot& s = slot();
  return s.state.load(std::memory_order_acquire) == kSharedReady ? &*s.provider : nullptr;
}

std::uint8_t shared_state() {
  return slot().state.load(std::memory_order_acquire);
}

}  // namespace tessoru_lang_ja
