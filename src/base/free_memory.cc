#include "base/free_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessoru_base {

void give_back_free_memory() {
#if defined(__GLIBC__)
  // Every arena, the pool threads' included, not only the top of the main heap.
  (void)::malloc_trim(0);
#endif
}

}  // namespace tessoru_base
