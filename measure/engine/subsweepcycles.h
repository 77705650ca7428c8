#pragma once

// The sub-sweep test's handling of its cycles: which part of a recording is noise, when two cycles agree,
// and when enough of them do.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "measure/engine/aflnoisedata.h"
#include "measure/engine/distancefixing.h"

namespace Kestrune::TestScenarios {

// The microphone's samples from 100 ms after the sweep part (of sweepLength samples) to the end, when that
// stretch is longer than half the inter-signal silence; at most as long as the sweep part's transform (the
// power of two at or above sweepLength), so that both spectra have one size. Otherwise empty.
std::vector<float> SubsweepNoisePart(const std::vector<float>& microphone, size_t sweepLength, uint32_t inputRate,
                                     uint32_t interSignalSilenceMs);

// Whether two cycles' pairs agree: windows of at least 5 points, lower edges within 15 Hz, upper edges within
// 50 Hz, and the responses within 2 dB over the windows' overlap. Each failing rule logs why.
bool CompareSubAflData(const CIAflNoiseData& a, const CIAflNoiseData& b, const LogLine& log);

// For each cycle, whether some other cycle agrees with it.
std::vector<bool> FindPartners(size_t count, const std::function<bool(size_t, size_t)>& agree);

struct SSubsweepVerdict {
  bool finish = false;
  std::vector<size_t> kept;  // the cycles to keep, in order, when finishing
  size_t acceptedCount = 0;  // cycles with a partner, as the progress counts them
  bool notEnough = false;    // outliers left too few agreeing cycles to finish
};

// With the partner flags of all cycles so far: every cycle when none is an outlier; the last `required` at
// `maxCycles`; the first `required` agreeing ones once there are that many; otherwise another cycle.
SSubsweepVerdict JudgeSubsweepCycles(const std::vector<bool>& hasPartner, size_t required, size_t maxCycles,
                                     size_t acceptedCount);

// min(100, max(accepted x 100 / required, cycles x 100 / maxCycles)), integer divisions.
int SubsweepProgress(size_t accepted, size_t required, size_t cycles, size_t maxCycles);

}  // namespace Kestrune::TestScenarios
