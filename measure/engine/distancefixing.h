#pragma once

// The fixings of the simple distance detector: one per good cycle, checked for agreement per channel and
// averaged once five agree; and the level step it takes between cycles.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Kestrune::TestScenarios {

// One successful cycle of one channel.
struct SDistanceFixing {
  uint64_t Channel = 0;
  size_t Offset = 0;       // samples from the start of the recording to the burst's onset
  double Level = 0.0;      // the channel's playback amplitude in that cycle
  double SignalRms = 0.0;
  double PinkLevel = 0.0;  // pink level setting x level
  double PinkRms = 0.0;    // no pink noise is measured: 0
};

struct SDistanceFixingResult {
  SDistanceFixing Fixing;
  bool Valid = false;
};

// Shared by the creator and the distance detectors.
struct SSynchronizationRecord {
  uint64_t InputLag = 0;        // samples
  double Drift = 0.0;           // samples per second
  int64_t TimeOfLastChange = 0;  // system-clock ticks of 100 ns
  bool TimeSet = false;
};

struct SFixingLimits {
  uint32_t Derivation = 0;  // largest offset difference from the newest fixing, samples
  double PinkError = 0.0;   // relative sensitivity difference at which a fixing is rejected
  uint32_t ErrorCount = 0;  // rejections tolerated before the channel's search ends
};

struct SFixingAnalysis {
  SDistanceFixingResult Result;
  size_t Count = 0;  // fixings accepted
};

using LogLine = std::function<void(const std::string&)>;

// The channel's fixings from the newest back, each checked against the newest; five accepted ones give the
// averaged, valid result.
SFixingAnalysis AnalyseFixings(const std::vector<SDistanceFixing>& fixings, uint64_t channel,
                               const SFixingLimits& limits, const LogLine& log);
// The channel of the first, the truncated mean offset, mean levels, and the RMS values as mean ratio to the
// level times mean level. At least one fixing.
SDistanceFixing AverageFixings(const std::vector<SDistanceFixing>& fixings);

// The playback level that brings a burst recorded at `rms` to `targetDb`, within [0.1, 1.0]; none while the
// recording is within 4 dB of the target or the step would be 10 % or less.
std::optional<double> AdjustedLevel(double level, double rms, double targetDb);

// Pink RMS per pink level; 0 where that is not a finite number (a pink level of 0).
double FixingSensitivity(const SDistanceFixing& fixing);

// Samples of the signal's travel at the speed of sound, in metres.
double OffsetToDistance(double samples, double sampleRate);

}  // namespace Kestrune::TestScenarios
