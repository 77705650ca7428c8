/*
 * Builds synthetic microphone recordings from the built-in bursts and checks what FindSignalQuick
 * reads out of them, then tests the two decisions that follow a search. A recording holds four
 * bursts, left, right, left, right, each nominally at the start of a slot of one burst plus a gap
 * of P samples. Offsets are relative to a burst's own slot, and the two bursts of a channel are
 * averaged. DecideQuickCycle and CorrectQuickLevels are called directly with plain numbers, so
 * their tables need no recording.
 */
#include "measure/engine/quickburstsearch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "measure/engine/analysis.h"
#include "measure/engine/builtinsignals.h"

namespace Kestrune::TestScenarios {
namespace {

using DSP::Analysis::GetRms;
using Outcome = SQuickBurstSearch::Outcome;

// A silent recording of `length` samples with the burst added at each position and scale.
std::vector<float> Recording(const std::vector<float>& burst, size_t length,
                             const std::vector<std::pair<size_t, float>>& bursts) {
  std::vector<float> recording(length, 0.0f);
  for (const auto& [at, scale] : bursts) {
    // A burst that reaches past the end is cut off, and overlapping bursts add up.
    for (size_t i = 0; i < burst.size() && at + i < length; ++i) recording[at + i] += scale * burst[i];
  }
  return recording;
}

TEST(QuickBurstSearch, FindsEachChannelsDelayAndLevel) {
  const std::vector<float> burst = BuiltInBurst(0);
  const size_t S = burst.size(), P = 2000, n = S + P;
  struct Case {
    size_t left, right;
    float levelL, levelR;
  };
  // Delays must leave neighbouring bursts far enough apart. The tightest pair is 900 then 15: the
  // starts are n + 15 - 900 = S + 1115 apart, still more than a burst and half a gap, S + 1000.
  const Case cases[] = {{0, 0, 0.5f, 0.5f}, {130, 420, 0.2f, 0.05f}, {900, 15, 0.1f, 0.3f}, {1411, 1411, 1.0f, 0.7f}};
  for (const Case& c : cases) {
    const std::vector<float> mic = Recording(burst, 4 * n + 44100,
                                             {{c.left, c.levelL},
                                              {n + c.right, c.levelR},
                                              {2 * n + c.left, c.levelL},
                                              {3 * n + c.right, c.levelR}});
    const SQuickBurstSearch found = FindSignalQuick(mic, P, burst);
    ASSERT_TRUE(found.Found()) << c.left << "/" << c.right;
    EXPECT_EQ(found.offsetL, c.left);
    EXPECT_EQ(found.offsetR, c.right);
    EXPECT_EQ(found.diff, 0);
    // A burst's level is its RMS, so scaling the burst scales the expected level by the same
    // factor.
    EXPECT_NEAR(found.levelL, c.levelL * GetRms(burst, 0, S), 1e-6);
    EXPECT_NEAR(found.levelR, c.levelR * GetRms(burst, 0, S), 1e-6);
    EXPECT_NEAR(found.spread, 0.0, 1e-5);
  }
}

TEST(QuickBurstSearch, TimingAndLevelMisfits) {
  const std::vector<float> burst = BuiltInBurst(2);
  const size_t S = burst.size(), P = 3000, n = S + P;
  // The second left burst 3 samples late: the left average moves by 1, the worst burst is 2 off.
  const std::vector<float> late = Recording(burst, 4 * n + 10000, {{100, 0.5f}, {n + 200, 0.4f}, {2 * n + 103, 0.5f},
                                                                   {3 * n + 200, 0.4f}});
  const SQuickBurstSearch timing = FindSignalQuick(late, P, burst);
  ASSERT_TRUE(timing.Found());
  // The left bursts at 100 and 103 average 101.5, reported as 101. The later one is then 2 off and
  // the earlier one 1, and diff takes the larger.
  EXPECT_EQ(timing.offsetL, 101u);
  EXPECT_EQ(timing.offsetR, 200u);
  EXPECT_EQ(timing.diff, 2);
  // Left bursts at 0.5 and 0.3: each 0.1 from their mean of 0.4.
  const std::vector<float> uneven = Recording(burst, 4 * n + 10000, {{100, 0.5f}, {n + 200, 0.4f}, {2 * n + 100, 0.3f},
                                                                     {3 * n + 200, 0.4f}});
  const SQuickBurstSearch level = FindSignalQuick(uneven, P, burst);
  ASSERT_TRUE(level.Found());
  // The spread is relative to the channel's mean: 0.1 / 0.4 = 0.25. The right bursts are equal and
  // add nothing.
  EXPECT_NEAR(level.spread, 0.25, 1e-5);
}

TEST(QuickBurstSearch, FailuresLeaveTheOutputsAtZero) {
  const std::vector<float> burst = BuiltInBurst(1);
  const size_t S = burst.size(), P = 1000, half = P / 2;
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, float>> bursts;
    size_t length;
    Outcome outcome;
  };
  // q is S + 510, just over the S + 500 needed, but 490 short of a slot. Less their slots, the
  // bursts lie at 10, -480, -970 and -1460, so the left pair averages -480 and the right pair
  // -970, both before the start.
  const size_t q = S + half + 10;  // apart enough to be found, closer than a slot
  const Case cases[] = {
      {"the last burst's span runs past the end", {{100, 1.0f}, {1400, 0.9f}, {2700, 0.8f}, {4000, 0.7f}}, 4000 + S,
       Outcome::NoRoom},
      {"two bursts less than a burst and half a gap apart", {{3600, 1.0f}, {3000, 0.9f}, {8000, 0.8f}, {12000, 0.7f}},
       20000,
       Outcome::TooClose},
      {"averages before the start", {{10, 1.0f}, {10 + q, 0.9f}, {10 + 2 * q, 0.8f}, {10 + 3 * q, 0.7f}}, 20000,
       Outcome::Inconsistent},
      {"nothing recorded", {}, 0, Outcome::NoRoom},
  };
  for (const Case& c : cases) {
    const SQuickBurstSearch result = FindSignalQuick(Recording(burst, c.length, c.bursts), P, burst);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.offsetL, 0u) << c.what;
    EXPECT_EQ(result.offsetR, 0u) << c.what;
    EXPECT_EQ(result.levelL, 0.0) << c.what;
    EXPECT_EQ(result.levelR, 0.0) << c.what;
    EXPECT_EQ(result.diff, 0) << c.what;
    EXPECT_EQ(result.spread, 0.0) << c.what;
  }
}

// The table fixes the order of the checks as well as the limits. Silence without a find wins over
// an early signal, an early signal wins over a consistent find, and a consistent find wins over
// silence.
TEST(QuickBurstSearch, CycleDecision) {
  using S = ITest::CDetectionStatus;
  struct Case {
    const char* what;
    bool found, early, silent;
    int32_t diff;
    double spread;
    S status;
  };
  const Case cases[] = {
      {"consistent", true, false, false, 4, 0.1, ITest::Finished},
      {"silent but consistent", true, false, true, 4, 0.1, ITest::Finished},
      {"diff at the derivation", true, false, false, 5, 0.1, ITest::Running},
      {"spread at the pink error", true, false, false, 0, 0.2, ITest::Running},
      {"silent and loose", true, false, true, 9, 0.1, ITest::Silence},
      {"found before the lag", true, true, false, 0, 0.0, ITest::SignalBeforeLag},
      {"not found, before the lag", false, true, false, 0, 0.0, ITest::SignalBeforeLag},
      {"not found, silent", false, true, true, 0, 0.0, ITest::Silence},
      {"not found", false, false, false, 0, 0.0, ITest::Running},
  };
  for (const Case& c : cases) {
    // Both limits are exclusive: a diff of 4 passes against 5 but 5 does not, and a spread of 0.2
    // fails against 0.2.
    EXPECT_EQ(DecideQuickCycle(c.found, c.early, c.silent, c.diff, c.spread, 5, 0.2), c.status) << c.what;
  }
}

// Levels are linear and the pink values in dB, with a target of -20. In the second case the left
// channel needs -20 dB and the right +5; the left step is raised to 5 - 10 = -5.
TEST(QuickBurstSearch, LevelCorrection) {
  const auto db = [](double value) { return std::pow(10.0, value / 20.0); };
  struct Case {
    const char* what;
    std::vector<double> levels;
    bool found;
    double pinkL, pinkR;
    // Indices into levels: pinkL corrects the entry at left, pinkR the one at right, so swapping
    // them swaps the expected results.
    int32_t left, right;
    std::vector<double> expected;  // empty: unchanged
  };
  const Case cases[] = {
      {"both within 3 dB", {0.1, 0.1}, true, -22.9, -17.1, 0, 1, {}},
      {"the smaller step raised to within 10 dB", {0.1, 0.1}, true, 0.0, -25.0, 0, 1, {0.1 * db(-5), 0.1 * db(5)}},
      {"channels swapped", {0.1, 0.1}, true, 0.0, -25.0, 1, 0, {0.1 * db(5), 0.1 * db(-5)}},
      {"at most full scale", {0.9, 0.9}, true, -26.0, -26.0, 0, 1, {1.0, 1.0}},
      {"not found: 3 dB up", {0.5, 0.25}, false, 0.0, 0.0, 0, 1, {0.5 * db(3), 0.25 * db(3)}},
      {"not found, steps of 0.05 or less", {0.1, 0.1}, false, 0.0, 0.0, 0, 1, {}},
      {"one channel moves enough", {0.1, 0.5}, true, -20.0, -16.0, 0, 1, {0.1, 0.5 * db(-4)}},
  };
  for (const Case& c : cases) {
    const auto next = CorrectQuickLevels(c.levels, c.found, c.pinkL, c.pinkR, -20.0, c.left, c.right);
    // An empty result means the levels stay as they are. Without a find, 3 dB on 0.1 gives 0.141,
    // a step of 0.041 and too small to apply; on 0.5 it gives 0.706, which is applied.
    if (c.expected.empty()) {
      EXPECT_FALSE(next) << c.what;
      continue;
    }
    ASSERT_TRUE(next) << c.what;
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR((*next)[i], c.expected[i], 1e-9) << c.what << " " << i;
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
