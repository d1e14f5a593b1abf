/*
 * Rounds a buffer inward to whole 2 MiB pages and passes the kernel a hint whose result is
 * ignored.
 */
#include "reading/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessoru::doc {

void advise_huge_pages(void* data, std::size_t size) {
  if (size < kHugePageBufferBytes) return;
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // A buffer from 3 to 9 MiB is advised over 4 to 8.
  const std::uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (start + size) & ~(kHuge - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace tessoru::doc
