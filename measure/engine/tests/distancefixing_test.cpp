#include "measure/engine/distancefixing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Kestrune::TestScenarios {
namespace {

struct Lines {
  std::vector<std::string> lines;
  LogLine Sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  bool Has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Fixings of one channel at these offsets, oldest first, with equal levels and sensitivities.
std::vector<SDistanceFixing> AtOffsets(uint64_t channel, const std::vector<size_t>& offsets) {
  std::vector<SDistanceFixing> fixings;
  for (const size_t offset : offsets) fixings.push_back({channel, offset, 0.1, 0.05, 0.1, 0.02});
  return fixings;
}

constexpr SFixingLimits kLimits{5, 0.2, 2};

TEST(FixingAnalysis, FiveAgreeingFixingsOfTheChannel) {
  struct Case {
    const char* what;
    std::vector<size_t> offsets;
    bool valid;
    size_t count, offset;
    const char* line;
  };
  const Case cases[] = {
      {"five within the derivation", {1000, 1001, 999, 1000, 1002}, true, 5, 1000, "We have average fixing avalible"},
      {"a sixth newest at 1100 becomes the anchor", {1000, 1001, 999, 1000, 1002, 1100}, false, 1, 0,
       "Too many fixing errors for 0 channel with fixing count 1"},
      {"four are not enough", {1000, 1001, 999, 1000}, false, 4, 0, "Failed to find valid fixings!!!"},
      {"an offset exactly at the derivation agrees", {1000, 1005, 1000, 995, 1000}, true, 5, 1000, nullptr},
      {"one beyond disagrees", {1000, 1006, 1000, 994, 1000, 1000}, false, 4, 0, "Failed to find valid fixings!!!"},
      {"the newest five count, the old outlier is skipped", {1100, 1000, 1001, 1002, 1003, 1004}, true, 5, 1002,
       nullptr},
      {"two errors are tolerated", {1000, 700, 1001, 800, 1002, 1003, 1004}, true, 5, 1002, nullptr},
  };
  for (const Case& c : cases) {
    Lines log;
    const SFixingAnalysis analysis = AnalyseFixings(AtOffsets(0, c.offsets), 0, kLimits, log.Sink());
    EXPECT_EQ(analysis.Result.Valid, c.valid) << c.what;
    EXPECT_EQ(analysis.Count, c.count) << c.what;
    EXPECT_EQ(analysis.Result.Fixing.Offset, c.offset) << c.what;
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Has(c.line)) << c.what;
    }
    if (!c.valid) {
      EXPECT_EQ(analysis.Result.Fixing.Level, 0.0) << c.what;
    }
  }
}

TEST(FixingAnalysis, TheThirdErrorEndsTheSearch) {
  // Newest first: 1000 anchor, then 1100, 1100 (two errors, tolerated), 1100 ends it before the older five.
  std::vector<SDistanceFixing> fixings = AtOffsets(1, {1000, 1000, 1000, 1000, 1100, 1100, 1100, 1000});
  Lines log;
  const SFixingAnalysis analysis = AnalyseFixings(fixings, 1, kLimits, log.Sink());
  EXPECT_FALSE(analysis.Result.Valid);
  EXPECT_EQ(analysis.Count, 1u);
  EXPECT_TRUE(log.Has("Too many fixing errors for 1 channel with fixing count 1"));
  EXPECT_TRUE(log.Has("Fixing analisys(1) [0.200000/0.200000/0.000000/100] = Invalid/Valid"));
}

TEST(FixingAnalysis, ChannelsAreAnalysedApart) {
  std::vector<SDistanceFixing> fixings;
  for (int i = 0; i < 5; ++i) {
    fixings.push_back({0, 500u + static_cast<size_t>(i), 0.1, 0.05, 0.1, 0.0});
    fixings.push_back({1, 900u - static_cast<size_t>(i), 0.2, 0.05, 0.2, 0.0});
  }
  const SFixingAnalysis left = AnalyseFixings(fixings, 0, kLimits, [](const std::string&) {});
  const SFixingAnalysis right = AnalyseFixings(fixings, 1, kLimits, [](const std::string&) {});
  ASSERT_TRUE(left.Result.Valid && right.Result.Valid);
  EXPECT_EQ(left.Result.Fixing.Channel, 0u);
  EXPECT_EQ(left.Result.Fixing.Offset, 502u);
  EXPECT_EQ(right.Result.Fixing.Channel, 1u);
  EXPECT_EQ(right.Result.Fixing.Offset, 898u);
  EXPECT_DOUBLE_EQ(right.Result.Fixing.Level, 0.2);
}

TEST(FixingAnalysis, SensitivityRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double pinkLevel, oddPinkRms;  // the oldest fixing's, the others at pink RMS 0.02
    bool valid;
  };
  const Case cases[] = {
      {"within the pink error", 0.1, 0.0175, true},        // f = 0.125
      {"beyond the pink error", 0.1, 0.015, false},        // f = 0.25
      {"no pink level: nothing rejected", 0.0, 0.5, true},  // inf against inf: no number
      {"a zero ratio disagrees", 0.1, 0.0, false},          // f = (0.2 - 0) / 0.2 = 1
  };
  for (const Case& c : cases) {
    std::vector<SDistanceFixing> fixings(5, SDistanceFixing{0, 700, 0.1, 0.05, c.pinkLevel, 0.02});
    fixings.front().PinkRms = c.oddPinkRms;
    const SFixingAnalysis analysis =
        AnalyseFixings(fixings, 0, {5, 0.2, 0}, [](const std::string&) {});
    EXPECT_EQ(analysis.Result.Valid, c.valid) << c.what;
    if (c.pinkLevel == 0.0) {
      EXPECT_TRUE(std::isnan(analysis.Result.Fixing.PinkRms)) << c.what;
    }
  }
  EXPECT_EQ(FixingSensitivity({0, 0, 0.1, 0.1, 0.0, 0.0}), 0.0);
  EXPECT_EQ(FixingSensitivity({0, 0, 0.1, 0.1, 0.0, 0.3}), 0.0);
  EXPECT_EQ(FixingSensitivity({0, 0, 0.1, 0.1, nan, 0.3}), 0.0);
  EXPECT_DOUBLE_EQ(FixingSensitivity({0, 0, 0.1, 0.1, 0.5, 0.25}), 0.5);
}

TEST(FixingAnalysis, AverageOfFixings) {
  const std::vector<SDistanceFixing> fixings = {{1, 10, 0.1, 0.02, 0.2, 0.1}, {1, 13, 0.3, 0.09, 0.6, 0.6}};
  const SDistanceFixing average = AverageFixings(fixings);
  EXPECT_EQ(average.Channel, 1u);
  EXPECT_EQ(average.Offset, 11u);  // 23 / 2, truncated
  EXPECT_DOUBLE_EQ(average.Level, 0.2);
  EXPECT_DOUBLE_EQ(average.PinkLevel, 0.4);
  EXPECT_DOUBLE_EQ(average.SignalRms, (0.2 + 0.3) / 2 * 0.2);
  EXPECT_DOUBLE_EQ(average.PinkRms, (0.5 + 1.0) / 2 * 0.4);
}

TEST(LevelStep, DeadBandsAndLimits) {
  const auto db = [](double value) { return std::pow(10.0, value / 20.0); };
  struct Case {
    const char* what;
    double level, recordedDb;  // the burst's RMS in dB
    double expected;           // 0: unchanged
  };
  const Case cases[] = {
      {"10 dB too quiet", 0.1, -30.0, 0.1 * db(10.0)},
      {"3 dB too quiet", 0.1, -23.0, 0.0},
      {"just inside the 4 dB band", 0.1, -16.01, 0.0},
      {"4.1 dB too loud", 0.2, -15.9, 0.2 * db(-4.1)},
      {"above full scale", 0.5, -40.0, 1.0},
      {"below the floor", 0.2, 0.0, 0.1},
      {"a step of 10 % or less", 0.95, -26.0, 0.0},  // 1.0 / 0.95 = 1.053
      {"silence", 0.3, -400.0, 1.0},
  };
  for (const Case& c : cases) {
    const std::optional<double> level = AdjustedLevel(c.level, db(c.recordedDb), -20.0);
    if (c.expected == 0.0) {
      EXPECT_FALSE(level) << c.what;
    } else {
      ASSERT_TRUE(level) << c.what;
      EXPECT_NEAR(*level, c.expected, 1e-12) << c.what;
    }
  }
  EXPECT_EQ(AdjustedLevel(0.1, 0.0, -20.0), std::optional<double>(1.0));  // no signal at all
}

TEST(LevelStep, DistanceOfAnOffset) {
  EXPECT_NEAR(OffsetToDistance(1411, 44100), 10.888, 5e-4);
  EXPECT_DOUBLE_EQ(OffsetToDistance(48000, 48000), 340.29);
}

}  // namespace
}  // namespace Kestrune::TestScenarios
