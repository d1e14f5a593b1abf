#include "base/cpus.h"

#include <sched.h>

#include <cerrno>
#include <cstddef>

namespace tessoru_base {

unsigned usable_cpus() {
  // The mask may be larger than the default cpu_set_t on machines with many CPUs: grow it until the
  // kernel takes it.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return 0;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int error = errno;
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return static_cast<unsigned>(count);
    if (error != EINVAL) return 0;
  }
  return 0;
}

}  // namespace tessoru_base
