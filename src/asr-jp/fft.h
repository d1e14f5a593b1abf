#pragma once
// Real FFTs on FFTW (single precision), planned once per process.
//
// Plans are made with FFTW_ESTIMATE, which picks the same algorithm on every run, so that the
// same input always gives the same bits; FFTW_MEASURE would time candidates and might not. FFTW's
// planner is not thread-safe, so plans are made under one lock; running them through the
// new-array interface is safe from any thread on buffers from `Buffer`, whose alignment matches
// the planning buffers.

#include <fftw3.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace tessoru_asr_jp::fft {

using Complex = fftwf_complex;

// An FFTW-aligned array of `count` zeroed elements.
template <class T>
requires std::is_trivially_copyable_v<T>
class Buffer {
 public:
  explicit Buffer(std::size_t count)
      : data_(static_cast<T*>(fftwf_malloc(sizeof(T) * count))), count_(count) {
    if (!data_) throw std::bad_alloc();
    std::memset(static_cast<void*>(data_.get()), 0, sizeof(T) * count);
  }
  T* data() noexcept { return data_.get(); }
  const T* data() const noexcept { return data_.get(); }
  T& operator[](std::size_t i) noexcept { return data_.get()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_.get()[i]; }
  std::size_t size() const noexcept { return count_; }

 private:
  struct Free {
    void operator()(T* p) const noexcept { fftwf_free(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t count_;
};

// The forward (real to n/2 + 1 complex bins) and inverse (complex to real, unnormalised) plans of
// one size.
class RealFft {
 public:
  // The process-wide plans for `n` points.
  static const RealFft& of(int n);

  int size() const noexcept { return n_; }
  // `in`: n values; `out`: n/2 + 1 bins.
  void forward(float* in, Complex* out) const noexcept;
  // `in`: n/2 + 1 bins, overwritten; `out`: n values, n times the signal.
  void inverse(Complex* in, float* out) const noexcept;

 private:
  explicit RealFft(int n);
  int n_;
  fftwf_plan forward_;
  fftwf_plan inverse_;
};

}  // namespace tessoru_asr_jp::fft
