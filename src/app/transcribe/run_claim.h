#pragma once
// The one transcription or refinement the process runs at a time, held as a value: whoever owns
// the claim owns the running flag, and the flag is cleared when the claim is released or dropped,
// so a run that ends in any way (an error, an exception, a thread that never started) frees it.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace tessoru {

class RunClaim {
 public:
  // Sets the flag; nothing when it was already set (a run is active).
  static std::optional<RunClaim> take(std::shared_ptr<std::atomic<bool>> flag) {
    if (!flag || flag->exchange(true)) return std::nullopt;
    return RunClaim(std::move(flag));
  }

  RunClaim(RunClaim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  RunClaim& operator=(RunClaim&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;
  ~RunClaim() { release(); }

  // Clears the flag; later calls do nothing.
  void release() {
    if (flag_) std::exchange(flag_, nullptr)->store(false);
  }

 private:
  explicit RunClaim(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace tessoru
