#pragma once

// How the input-level test judges one recording: its level on the 16-bit grid and the status it earns.

#include <cstdint>
#include <vector>

#include "measure/configuration/testscenarioproperties.h"

namespace Kestrune::TestScenarios {

// The input-level test's statuses; the numbers reach the input-level page.
enum CInputLevelTestStatus : int32_t {
  LevelTooLow = 0,
  LevelTooHigh = 1,
  LevelGood = 3,
  RecordingEmpty = 4,
  None = 5,
  InProgress = 6,
  FrameEmpty = 7,
  Silence = 12,
};

// The magnitude at least `fraction` of the samples reach, on a 16-bit grid (trunc(|x| x 32767)): the
// trunc(n x fraction)-th largest, the peak when that is at most 1; 0 for no samples. Searching stops at a
// magnitude of 1.
float GetPercentileLevel(const std::vector<float>& samples, double fraction);

// Recordings of one cycle by class.
struct SLevelFrameCounts {
  int32_t frames = 0, good = 0, low = 0, high = 0;

  // Counts one recording of `level`: high at or above HighLevel, low below GoodLevel, else good; a NaN level
  // counts as a frame in none of them.
  void Count(float level, const TestScenarioProperties::SSignalLevelProperties& levels);
};

// None before any frame, then too high over good over too low; otherwise `current`.
CInputLevelTestStatus CheckFrame(const SLevelFrameCounts& counts, CInputLevelTestStatus current);

}  // namespace Kestrune::TestScenarios
