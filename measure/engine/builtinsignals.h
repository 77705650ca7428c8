#pragma once

// The signals the distance detectors and the sub-sweep test carry with them, at 44100 Hz.

#include <cstdint>
#include <vector>

namespace Kestrune::TestScenarios {

constexpr double kBuiltInSignalRate = 44100.0;

// By signal type: 1 a 221-sample noise burst (peak 0.999, first and last sample 0); 2 a 4410-sample sweep from
// 300 up to 3000 Hz; any other type the noise burst followed by 1027 samples of a sweep falling from 3000 Hz,
// 3000 x 6^(-t / 25 ms). The sweeps have amplitude 1 and start at phase 0.
std::vector<float> BuiltInBurst(int32_t signalType);

// 38682 samples: an exponential sweep rising from 10 Hz to 300 Hz in 0.5 s, then falling (ln f by 8.19 per
// second) to about 13.5 Hz, at amplitude 0.79 at the low end and 0.62 at 300 Hz, starting at phase 0.
std::vector<float> BuiltInSubsweep();

}  // namespace Kestrune::TestScenarios
