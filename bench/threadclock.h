// The processor time of the calling thread, for benchmarks that give a share of a core: time the thread
// spends descheduled on a busy machine is not counted.
#pragma once

#include <ctime>

namespace Kestrune::Bench {

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace Kestrune::Bench
