/*
 * Reduces a recording to one level by a histogram of its sample magnitudes, then sorts that level
 * into a class and derives the status from the class counts.
 */
#include "measure/engine/inputlevelclassification.h"

#include <cmath>

namespace Kestrune::TestScenarios {

float GetPercentileLevel(const std::vector<float>& samples, double fraction) {
  if (samples.empty()) return 0.0f;
  std::vector<size_t> histogram(32768, 0);
  for (const float x : samples) {
    const double magnitude = std::trunc(std::fabs(static_cast<double>(x)) * 32767.0);
    // Overloaded samples share the top bin; a NaN fails both comparisons and lands in bin 0.
    histogram[magnitude >= 32767.0 ? 32767 : magnitude > 0.0 ? static_cast<size_t>(magnitude) : 0]++;
  }
  const auto k = static_cast<size_t>(std::trunc(static_cast<double>(samples.size()) * fraction));
  size_t count = 0;
  for (size_t candidate = 32767; candidate > 0; --candidate) {
    if (histogram[candidate] == 0) continue;
    count += histogram[candidate];
    // For 250 samples and a fraction of 0.01, k is 2 and the second largest magnitude is returned.
    if (count >= k || candidate == 1) return static_cast<float>(static_cast<double>(candidate) / 32767.0);
  }
  return 0.0f;
}

void SLevelFrameCounts::Count(float level, const TestScenarioProperties::SSignalLevelProperties& levels) {
  ++frames;
  if (level >= levels.HighLevel) {
    ++high;
  } else if (level < levels.GoodLevel) {
    ++low;
  } else if (level >= levels.GoodLevel) {
    ++good;
  }
}

CInputLevelTestStatus CheckFrame(const SLevelFrameCounts& counts, CInputLevelTestStatus current) {
  if (counts.frames < 1) return None;
  // The order is the ranking: a single high recording outweighs any number of good ones.
  if (counts.high > 0) return LevelTooHigh;
  if (counts.good > 0) return LevelGood;
  if (counts.low > 0) return LevelTooLow;
  return current;
}

}  // namespace Kestrune::TestScenarios
