// The calling thread's CPU time, so that a loaded machine slows both sides of a comparison alike.
#pragma once

#include <time.h>

namespace bench {

inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace bench
