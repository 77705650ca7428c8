#pragma once

// The analysis of the quick-sine distance detector's pattern: four bursts (left, right, left, right), each
// slot S + P samples long, found in the microphone signal by cross-correlation; the cycle's decision; and
// the level step between cycles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/engine/itest.h"

namespace Kestrune::TestScenarios {

struct SQuickBurstSearch {
  enum class Outcome {
    Found,
    NoRoom,        // a burst's cleared span runs past the recording
    TooClose,      // two bursts nearer than S + P / 2
    Inconsistent,  // the bursts' averages put a channel before the recording's start
  };
  Outcome outcome = Outcome::NoRoom;
  std::array<size_t, 4> offsets{};  // ascending once all four are found; 0 where not found
  std::array<double, 4> rms{};
  // Where the search stopped for NoRoom.
  size_t peak = 0, index = 0, clearStart = 0, clearEnd = 0;
  // All 0 unless found.
  size_t offsetL = 0, offsetR = 0;
  double levelL = 0.0, levelR = 0.0;
  int32_t diff = 0;     // the largest distance of a burst from where the averages put it, samples
  double spread = 0.0;  // the largest relative distance of a burst's RMS from its channel's mean

  bool Found() const { return outcome == Outcome::Found; }
};

SQuickBurstSearch FindSignalQuick(const std::vector<float>& microphone, size_t gapLength,
                                  const std::vector<float>& signal);

// Running, Silence, SignalBeforeLag or Finished (found, not early, diff below the derivation and spread below
// the pink error).
ITest::CDetectionStatus DecideQuickCycle(bool found, bool early, bool silent, int32_t diff, double spread,
                                         uint32_t fixingDerivation, double pinkFixingError);

// The next playback levels, indexed by output channel (left and right name the indices): toward the target
// by each channel's miss in dB, the smaller correction raised to within 10 dB of the larger; +3 dB on both
// when the bursts were not found; at most 1.0. None when both are within 3 dB of the target or neither
// level would move by more than 0.05.
std::optional<std::vector<double>> CorrectQuickLevels(const std::vector<double>& levels, bool found, double pinkL,
                                                      double pinkR, double targetDb, int32_t left, int32_t right);

}  // namespace Kestrune::TestScenarios
