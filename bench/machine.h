// What the benchmarks read from the machine they run on: the size of the
// last-level cache, so that the limits are measured on texts that cannot
// stay in it, and the load at the start, printed beside the results.
#pragma once

#include <cstddef>
#include <string>

namespace vandrel::bench {

// The largest data cache one core reaches, in bytes. The kernel's cache
// description is preferred: on some virtual machines glibc adds up the
// caches of every core complex and reports several times the real size.
size_t lastLevelCacheBytes();

// Where lastLevelCacheBytes() came from, e.g. "32768 KB (sysfs index3)".
std::string lastLevelCacheOrigin();

// The one-minute load average, or -1 when it cannot be read.
double loadAverage();

}  // namespace vandrel::bench
