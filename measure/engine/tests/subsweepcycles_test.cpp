/*
 * Checks the rules that judge sub sweep cycles as plain functions on made-up data, with no audio
 * machine. The order follows a measurement: two cycles are compared, the comparisons give each
 * cycle a partner or none, and the partner flags decide whether to finish, go on or give up. Most
 * tests walk a table whose rows sit on both sides of a limit, so a changed limit or comparison
 * shows up as a named row.
 */
#include "measure/engine/subsweepcycles.h"

#include <gtest/gtest.h>

#include <string>

#include "measure/engine/afldatacollection.h"

namespace Kestrune::TestScenarios {
namespace {

// 10, 15, .. 300 Hz.
SAflDataDescription Grid() {
  std::vector<double> frequencies;
  // Start, step and end are whole numbers, which a double adds exactly, so 300 is reached and the
  // grid has 59 points.
  for (double f = 10.0; f <= 300.0; f += 5.0) frequencies.push_back(f);
  return CreateCustomFrequencyCollection(frequencies);
}

// A pair 20 dB (plus `offset`) above silent noise from `low` to `high` Hz, level with it elsewhere.
std::shared_ptr<CAflNoiseData> Pair(double low, double high, double offset = 0.0) {
  const SAflDataDescription grid = Grid();
  std::vector<SAflPoint> measured, noise;
  for (const double f : grid.Frequencies) {
    // Both edges count as inside: 20 to 35 Hz gives 4 points and 20 to 200 Hz gives 37, the
    // figures in the message about too few points.
    measured.push_back({f, f >= low && f <= high ? 20.0 + offset : 0.0, 0.0});
    noise.push_back({f, 0.0, 0.0});
  }
  return std::make_shared<CAflNoiseData>(CreateAflData(measured, grid, 0.0, 0.0), CreateAflData(noise, grid, 0.0, 0.0));
}

TEST(SubsweepCycles, WhenTwoCyclesAgree) {
  struct Case {
    const char* what;
    std::shared_ptr<CAflNoiseData> a, b;
    bool agree;
    const char* line;
  };
  // The limits themselves still agree: 15 Hz, 50 Hz and 2 dB pass. On the 5 Hz grid the next
  // possible edge distances are 20 and 55 Hz, and they fail. The level difference is logged with
  // its sign, first minus second, though its size decides.
  const Case cases[] = {
      {"the same", Pair(20, 200), Pair(20, 200), true, nullptr},
      {"four points", Pair(20, 35), Pair(20, 200), false,
       "SUB SWEEP TEST: CompareSubAflData removing point 4 < 5 || 37 < 5"},
      {"lower edges exactly 15 Hz apart", Pair(20, 200), Pair(35, 200), true, nullptr},
      {"lower edges 20 Hz apart", Pair(20, 200), Pair(40, 200), false,
       "SUB SWEEP TEST: CompareSubAflData removing point [20.000000Hz - 40.000000Hz] > 15.0"},
      {"upper edges exactly 50 Hz apart", Pair(20, 200), Pair(20, 250), true, nullptr},
      {"upper edges 55 Hz apart", Pair(20, 200), Pair(20, 255), false,
       "SUB SWEEP TEST: CompareSubAflData removing point [200.000000Hz - 255.000000Hz] > 50.0"},
      {"2 dB louder", Pair(20, 200, 2.0), Pair(20, 200), true, nullptr},
      {"2.5 dB quieter", Pair(20, 200, -2.5), Pair(20, 200), false,
       "SUB SWEEP TEST: CompareSubAflData removing point [-2.500000] > 2.0 at 20.000000Hz"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(CompareSubAflData(*c.a, *c.b, [&](const std::string& line) { lines.push_back(line); }), c.agree)
        << c.what;
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      // One reason ends the comparison: the pair 2.5 dB apart differs at 37 points, yet only 20 Hz
      // is logged.
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_EQ(lines[0], c.line) << c.what;
    }
  }
}

TEST(SubsweepCycles, PartnersAreOtherCycles) {
  // Agreement as a table, read (i, j); cycle 2 agrees only with itself.
  const bool table[3][3] = {{true, true, false}, {false, true, false}, {false, false, true}};
  // Cycle 0 has a partner through (0, 1). Cycle 1 has none, because (1, 0) is false and its
  // agreement with itself does not count, so the order of the arguments matters.
  const std::vector<bool> partners = FindPartners(3, [&](size_t i, size_t j) { return table[i][j]; });
  EXPECT_EQ(partners, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(FindPartners(0, [](size_t, size_t) { return true; }).empty());
}

TEST(SubsweepCycles, FinishRulesAndProgress) {
  const bool T = true, F = false;
  struct Case {
    const char* what;
    std::vector<bool> partners;
    size_t acceptedBefore;
    bool finish, notEnough;
    std::vector<size_t> kept;
    size_t accepted;
    int progress;  // reported when not finishing
  };
  // Kept holds indices into the partner flags. If every cycle has a partner all are kept, even
  // four; otherwise the first three with a partner. At the limit of ten the last three are taken,
  // partners or not.
  const Case cases[] = {
      {"first cycle", {F}, 0, false, false, {}, 0, 10},
      {"second cycle", {F, F}, 0, false, false, {}, 0, 20},
      {"three agreeing", {T, T, T}, 0, true, false, {0, 1, 2}, 0, 0},
      {"one out of line among three", {T, F, T}, 0, false, true, {}, 2, 66},
      {"a fourth agrees", {T, F, T, T}, 2, true, false, {0, 2, 3}, 3, 0},
      {"five agreeing, the first three kept", {T, T, F, T, T, T}, 2, true, false, {0, 1, 3}, 5, 0},
      {"nine without three agreeing", {F, F, T, F, F, T, F, F, F}, 2, false, true, {}, 2, 90},
      {"ten without three agreeing: the last three", {F, F, T, F, F, T, F, F, F, F}, 2, true, false, {7, 8, 9}, 2, 0},
      {"all agreeing late", {T, T, T, T}, 2, true, false, {0, 1, 2, 3}, 2, 0},
  };
  for (const Case& c : cases) {
    const SSubsweepVerdict verdict = JudgeSubsweepCycles(c.partners, 3, 10, c.acceptedBefore);
    EXPECT_EQ(verdict.finish, c.finish) << c.what;
    EXPECT_EQ(verdict.notEnough, c.notEnough) << c.what;
    EXPECT_EQ(verdict.kept, c.kept) << c.what;
    if (!c.finish) {
      EXPECT_EQ(verdict.acceptedCount, c.accepted) << c.what;
      // The larger share counts, rounded down: 2 of 3 accepted is 66 against 3 of 10 cycles, but
      // after nine cycles 90 wins.
      EXPECT_EQ(SubsweepProgress(verdict.acceptedCount, 3, c.partners.size(), 10), c.progress) << c.what;
    }
  }
  EXPECT_EQ(SubsweepProgress(5, 3, 4, 10), 100);
}

TEST(SubsweepCycles, NoisePartAfterTheSweep) {
  struct Case {
    size_t length, sweep;
    uint32_t silenceMs;
    size_t expected, from;
  };
  // At 1000 Hz the noise starts 100 samples after the sweep and must be longer than half the silence.
  const Case cases[] = {
      {1500, 1000, 800, 0, 0},        // 400 samples, not more than 400
      {1501, 1000, 800, 401, 1100},   // one more
      {5000, 1000, 0, 1024, 1100},    // cut to the sweep's transform of 1024
      {5000, 1024, 0, 1024, 1124},    // a power of two is its own transform
      {1000, 1000, 0, 0, 0},          // nothing after the sweep
  };
  for (const Case& c : cases) {
    std::vector<float> mic(c.length);
    // Each sample holds its own index, so the first noise value tells where the cut began.
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = static_cast<float>(i);
    const std::vector<float> noise = SubsweepNoisePart(mic, c.sweep, 1000, c.silenceMs);
    ASSERT_EQ(noise.size(), c.expected) << c.length << "/" << c.sweep;
    if (!noise.empty()) {
      EXPECT_EQ(noise.front(), static_cast<float>(c.from));
    }
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
