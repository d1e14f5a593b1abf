#pragma once
// How many CPUs this process may use.

namespace tessoru_base {

// The number of CPUs the calling thread may run on (its affinity mask, which taskset, cgroup
// cpusets and container limits set); 0 when the system does not say. Thread pools size themselves
// from this rather than from the machine's CPU count.
unsigned usable_cpus();

}  // namespace tessoru_base
