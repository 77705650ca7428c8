#pragma once

#include <functional>

namespace Kestrune {

// A job of the schedule handler, counted in ticks of one second.
struct CScheduledJob {
  bool repeat = false;
  int countdown = 0;  // ticks left; the job runs on the tick that finds it at 1 or below
  int period = 0;     // countdown after each run of a repeating job
  std::function<void()> callback;
};

}  // namespace Kestrune
