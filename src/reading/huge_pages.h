#pragma once
// Large fresh buffers backed by huge pages where the system allows it.
//
// Writing a book's text and its record touches tens of megabytes of memory the process has never
// used; each 4 KiB page of it costs a fault, and on a virtual machine those faults are most of the
// time spent. Over 2 MiB pages there are 512 times fewer.

#include <cstddef>

namespace tessoru::doc {

// Buffers from this size on are worth the advice.
inline constexpr std::size_t kHugePageBufferBytes = 4 * 1024 * 1024;

// Asks for huge pages over the 2 MiB-aligned whole pages inside [data, data + size), before they
// are first written. Only advice: nothing changes when the system declines, and the bytes already
// there stay as they are.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace tessoru::doc
