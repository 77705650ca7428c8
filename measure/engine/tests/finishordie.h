#pragma once

// Deadlock probes: a thread that stays stuck cannot be unwound, so the run ends with the failure named.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace Kestrune::Audio::Testing {

// How long a thread may take to get past a lock before the test counts it as a deadlock.
inline constexpr std::chrono::seconds kDeadlock{10};

inline void FinishOrDie(std::future<void>& call, const char* what) {
  if (call.wait_for(kDeadlock) == std::future_status::ready) return;
  std::fprintf(stderr, "deadlock: %s did not finish\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace Kestrune::Audio::Testing
