/*
 * Locates four bursts by repeatedly taking the strongest correlation peak and blanking its
 * surroundings, then fits the sorted positions to the alternating channel pattern. The fit gives
 * each channel an offset and a level, plus two error figures, diff and spread. The cycle decision
 * weighs those errors against limits, and the level correction computes the gains for another
 * attempt.
 */
#include "measure/engine/quickburstsearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "measure/engine/analysis.h"

namespace Kestrune::TestScenarios {

using DSP::Analysis::GetRms;

SQuickBurstSearch FindSignalQuick(const std::vector<float>& microphone, size_t gapLength,
                                  const std::vector<float>& signal) {
  SQuickBurstSearch result;
  const size_t S = signal.size(), half = gapLength / 2;
  std::vector<float> reversed = signal;
  std::vector<float> corr = DSP::Analysis::CrossCorrelate(microphone, reversed);
  // The sign is dropped so that a burst recorded with inverted polarity still counts as a peak.
  for (float& value : corr) value = std::fabs(value);
  for (size_t i = 0; i < 4; ++i) {
    const size_t g = corr.empty() ? 0 : static_cast<size_t>(std::max_element(corr.begin(), corr.end()) - corr.begin());
    result.offsets[i] = g;
    // With S = 4800 and a gap of 2400, a peak at 10000 clears 8800 up to 16000, which keeps its
    // side peaks from being taken as the next burst.
    const size_t clearStart = g > half ? g - half : 0, clearEnd = g + S + half;
    if (clearEnd >= corr.size()) {
      result.outcome = SQuickBurstSearch::Outcome::NoRoom;
      result.peak = g, result.index = i, result.clearStart = clearStart, result.clearEnd = clearEnd;
      for (size_t j = i + 1; j < 4; ++j) result.offsets[j] = 0;
      return result;
    }
    std::fill(corr.begin() + static_cast<std::ptrdiff_t>(clearStart), corr.begin() + static_cast<std::ptrdiff_t>(clearEnd),
              0.0f);
  }
  std::array<size_t, 4>& o = result.offsets;
  // Peaks were found by strength; the pattern below needs them in time order.
  std::sort(o.begin(), o.end());
  for (size_t i = 0; i < 3; ++i) {
    // Blanking reaches only half a gap before a peak, so a later find can still lie too close in
    // front of it.
    if (o[i] + S + half > o[i + 1]) {
      result.outcome = SQuickBurstSearch::Outcome::TooClose;
      return result;
    }
  }
  for (size_t i = 0; i < 4; ++i) result.rms[i] = GetRms(microphone, o[i], S);
  // Signed: bursts assigned out of pattern can average to before the recording's start.
  const auto n = static_cast<int64_t>(S + gapLength);
  // A channel's two bursts lie two slots apart, so their mean is one slot past the first. With n =
  // 7200, bursts at 1000 and 15400 average 8200, giving 1000; the right channel starts a slot
  // later, hence 2n.
  const int64_t left = static_cast<int64_t>((o[0] + o[2]) / 2) - n;
  const int64_t right = static_cast<int64_t>((o[1] + o[3]) / 2) - 2 * n;
  if (left < 0 || right < 0) {
    result.outcome = SQuickBurstSearch::Outcome::Inconsistent;
    return result;
  }
  const auto at = [&](size_t i) { return static_cast<int64_t>(o[i]); };
  const int64_t diff = std::max({std::llabs(left - at(0)), std::llabs(left + 2 * n - at(2)),
                                 std::llabs(right + n - at(1)), std::llabs(right + 3 * n - at(3))});
  const double levelL = (result.rms[0] + result.rms[2]) / 2, levelR = (result.rms[1] + result.rms[3]) / 2;
  result.outcome = SQuickBurstSearch::Outcome::Found;
  result.offsetL = static_cast<size_t>(left);
  result.offsetR = static_cast<size_t>(right);
  result.levelL = levelL;
  result.levelR = levelR;
  result.diff = static_cast<int32_t>(std::min<int64_t>(diff, std::numeric_limits<int32_t>::max()));
  // Burst levels of 0.9 and 1.1 have the mean 1.0 and a spread of 0.1.
  result.spread = std::max(std::max(std::fabs(levelR - result.rms[3]), std::fabs(levelR - result.rms[1])) / levelR,
                           std::max(std::fabs(levelL - result.rms[2]), std::fabs(levelL - result.rms[0])) / levelL);
  return result;
}

ITest::CDetectionStatus DecideQuickCycle(bool found, bool early, bool silent, int32_t diff, double spread,
                                         uint32_t fixingDerivation, double pinkFixingError) {
  // Both limits are strict. A find that misses either one asks for another cycle, and silence
  // takes precedence over an early signal.
  if (found && !early) {
    if (static_cast<int64_t>(diff) < static_cast<int64_t>(fixingDerivation) && pinkFixingError > spread) {
      return ITest::Finished;
    }
    return silent ? ITest::Silence : ITest::Running;
  }
  if (silent) return ITest::Silence;
  return early ? ITest::SignalBeforeLag : ITest::Running;
}

std::optional<std::vector<double>> CorrectQuickLevels(const std::vector<double>& levels, bool found, double pinkL,
                                                      double pinkR, double targetDb, int32_t left, int32_t right) {
  std::vector<double> d(2, 3.0);
  if (found) {
    if (std::fabs(pinkL - targetDb) < 3.0 && std::fabs(pinkR - targetDb) < 3.0) return std::nullopt;
    d[static_cast<size_t>(left)] = targetDb - pinkL;
    d[static_cast<size_t>(right)] = targetDb - pinkR;
    // Misses of 20 and 4 dB give a floor of 10, so the second channel is raised by 10 dB as well.
    const double floor = std::max(d[0], d[1]) - 10.0;
    for (double& step : d) step = std::max(step, floor);
  }
  std::vector<double> next(2);
  bool moved = false;
  for (size_t i = 0; i < 2; ++i) {
    next[i] = std::min(1.0, std::pow(10.0, (20.0 * std::log10(levels[i]) + d[i]) / 20.0));
    // Compared after the cap: a level of 0.98 limited to 1.0 moves by 0.02 and does not count.
    moved = moved || std::fabs(next[i] - levels[i]) > 0.05;
  }
  if (!moved) return std::nullopt;
  return next;
}

}  // namespace Kestrune::TestScenarios
