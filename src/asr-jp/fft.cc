/*
 * Makes and runs FFTW plans for real signals, one forward and inverse pair per size. RealFft::of
 * builds a pair on first request and answers the same object afterwards; running a plan takes no
 * lock.
 */
#include "asr-jp/fft.h"

#include <map>
#include <mutex>

namespace tessoru_asr_jp::fft {
namespace {

std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

RealFft::RealFft(int n) : n_(n) {
  // Called under the planner lock.
  Buffer<float> real(static_cast<std::size_t>(n));
  // Scratch for planning only; later runs pass their own buffers.
  Buffer<Complex> bins(static_cast<std::size_t>(n / 2 + 1));
  forward_ = fftwf_plan_dft_r2c_1d(n, real.data(), bins.data(), FFTW_ESTIMATE);
  inverse_ = fftwf_plan_dft_c2r_1d(n, bins.data(), real.data(), FFTW_ESTIMATE);
}

const RealFft& RealFft::of(int n) {
  // The plans live for the rest of the process.
  static auto* plans = new std::map<int, RealFft*>();
  // Guards the map as well as the planner.
  std::lock_guard guard(planner_lock());
  auto [at, fresh] = plans->try_emplace(n, nullptr);
  if (fresh) at->second = new RealFft(n);
  return *at->second;
}

void RealFft::forward(float* in, Complex* out) const noexcept {
  fftwf_execute_dft_r2c(forward_, in, out);
}

void RealFft::inverse(Complex* in, float* out) const noexcept {
  fftwf_execute_dft_c2r(inverse_, in, out);
}

}  // namespace tessoru_asr_jp::fft
