// The calling thread's CPU time, for benchmarks that report the main thread's share beside the wall time.
#pragma once

#include <ctime>

namespace bench {

/// Seconds of CPU the calling thread has used so far.
inline double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace bench
