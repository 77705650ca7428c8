/*
 * Runs two tables of cases through the level classification. The first gives sample vectors to
 * GetPercentileLevel and compares the result exactly, on a grid of 1/32767. The second counts the
 * levels of a frame into SLevelFrameCounts, then has CheckFrame turn the finished counts into one
 * status. The counts start afresh for each case.
 */
#include "measure/engine/inputlevelclassification.h"

#include <gtest/gtest.h>

#include <limits>

namespace Kestrune::TestScenarios {
namespace {

// Divides in double and narrows once; EXPECT_EQ below compares floats exactly, so other rounding
// here could fail a case. A peak of 0.5 is 16383.5 steps and truncates to Grid(16383).
float Grid(int magnitude) { return static_cast<float>(magnitude / 32767.0); }

TEST(InputLevelClassification, PercentileLevel) {
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (i % 2 ? -1.0f : 1.0f) * static_cast<float>(i) / 1000.0f;
  std::vector<float> nearlySilent(200, 0.0f);
  // One and a half grid steps, which truncates to magnitude 1. It is the only sample of 200 that
  // isn't zero, while a fraction of 0.01 asks for the second largest.
  nearlySilent[17] = 1.5f / 32767.0f;
  struct Case {
    const char* what;
    std::vector<float> samples;
    double fraction;
    float level;
  };
  const Case cases[] = {
      {"no samples", {}, 0.01, 0.0f},
      {"fewer than 100: the peak", {0.1f, -0.5f, 0.25f}, 0.01, Grid(16383)},
      {"the tenth largest of 1000", ramp, 0.01, Grid(32439)},  // 0.990 x 32767, truncated
      {"the hundredth largest", ramp, 0.1, Grid(29490)},      // 0.900 x 32767
      {"negative full scale", {-1.0f, 0.0f}, 0.01, 1.0f},
      {"beyond full scale stays on the grid", {-3.0f}, 0.01, 1.0f},
      {"silence", std::vector<float>(500, 0.0f), 0.01, 0.0f},
      {"the search ends at a magnitude of 1", nearlySilent, 0.01, Grid(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPercentileLevel(c.samples, c.fraction), c.level) << c.what;
}

TEST(InputLevelClassification, FrameStatus) {
  const TestScenarioProperties::SSignalLevelProperties levels{0.1, 0.5, 0.01};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> recordings;
    CInputLevelTestStatus status;
  };
  const Case cases[] = {
      {"nothing classified", {}, None},
      {"exactly HighLevel is too high", {0.5f}, LevelTooHigh},
      {"exactly GoodLevel is good", {0.1f}, LevelGood},
      {"just below GoodLevel", {0.0999f}, LevelTooLow},
      {"zero", {0.0f}, LevelTooLow},
      {"not a number: unchanged", {nan}, InProgress},
      {"too high wins over good", {0.2f, 0.7f}, LevelTooHigh},
      {"good wins over too low", {0.01f, 0.2f}, LevelGood},
  };
  for (const Case& c : cases) {
    SLevelFrameCounts counts;
    for (const float level : c.recordings) counts.Count(static_cast<float>(level), levels);
    // A NaN counts as a frame though it falls in no class, which is why CheckFrame then hands back
    // the status passed in.
    EXPECT_EQ(counts.frames, static_cast<int32_t>(c.recordings.size())) << c.what;
    EXPECT_EQ(CheckFrame(counts, InProgress), c.status) << c.what;
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
