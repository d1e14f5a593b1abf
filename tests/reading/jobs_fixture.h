#pragma once
// Jobs for the document readers' tests: each on a thread of its own, all at once.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "reading/jobs.h"

namespace tessoru::doc::testing {

// `calls` counts the rounds run.
inline Jobs threaded_jobs(std::size_t width, std::size_t& calls) {
  Jobs jobs;
  jobs.width = width;
  jobs.min_piece_bytes = 1;
  jobs.run = [&calls](std::size_t count, const std::function<void(std::size_t)>& job) {
    ++calls;
    std::vector<std::jthread> threads;
    for (std::size_t k = count; k-- > 0;) threads.emplace_back([&job, k] { job(k); });
  };
  return jobs;
}

// Job 0 runs to its end before the others start, as on a pool with no thread free.
inline Jobs late_jobs(std::size_t width) {
  Jobs jobs;
  jobs.width = width;
  jobs.min_piece_bytes = 1;
  jobs.run = [](std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count > 0) job(0);
    std::vector<std::jthread> threads;
    for (std::size_t k = 1; k < count; ++k) threads.emplace_back([&job, k] { job(k); });
  };
  return jobs;
}

}  // namespace tessoru::doc::testing
