#pragma once

// The processor time of the calling thread, for shares of one core that other loads of the machine do not
// inflate.

#include <ctime>

namespace Kestrune::Bench {

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace Kestrune::Bench
