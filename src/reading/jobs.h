#pragma once
// Independent jobs of one document that may run at once, on whatever threads the caller has.

#include <cstddef>
#include <functional>

namespace tessoru::doc {

// `run` (count, job) calls job(0) … job(count - 1) and returns once every one has ended; job 0
// never waits for another to start or end (the others may wait for what job 0 hands them). At
// most `width` jobs are worth running together, and a text is cut into pieces of at least
// `min_piece_bytes`. Without `run`, or with a width of 1, everything runs on the calling thread.
struct Jobs {
  std::size_t width = 1;
  std::size_t min_piece_bytes = 1024 * 1024;
  std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)> run;

  bool at_once() const { return width > 1 && run; }
};

}  // namespace tessoru::doc
