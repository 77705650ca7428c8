/*
 * Checks the built-in bursts and the subsweep on their finished samples: length, zero start, peak
 * and the course of the frequency. The pitch glides all the time, so a frequency is taken from one
 * half period and compared, within 1 percent, with the expected curve at the middle of that half
 * period. Peaks come from a search over a range of samples.
 */
#include "measure/engine/builtinsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Kestrune::TestScenarios {
namespace {

// The frequency from the half period between the zero crossings either side of sample `at`, and the time
// (samples) midway between those crossings, where it holds.
struct Measured {
  double frequency, at;
};
// Walks outward from `at` to the nearest sign change on each side. A straight line between the two
// samples places the crossing: 0.3 followed by -0.1 crosses at i + 0.75. Without that fraction, a
// half period of about 7 samples near 3000 Hz could not be measured to 1 percent.
Measured FrequencyAround(const std::vector<float>& signal, size_t at) {
  const auto crossing = [&](size_t i) {  // between i and i + 1, interpolated
    return static_cast<double>(i) + signal[i] / (signal[i] - signal[i + 1]);
  };
  // Zero counts as positive, so samples that cross differ and the division in `crossing` never has
  // a zero divisor.
  const auto crosses = [&](size_t i) { return (signal[i] < 0.0f) != (signal[i + 1] < 0.0f); };
  // `after` stops at size - 2 at the latest, because `crosses` and `crossing` read the sample
  // behind it.
  size_t before = at, after = at + 1;
  while (before > 0 && !crosses(before)) --before;
  while (after + 2 < signal.size() && !crosses(after)) ++after;
  return {kBuiltInSignalRate / (2.0 * (crossing(after) - crossing(before))), (crossing(after) + crossing(before)) / 2};
}

float PeakOf(const std::vector<float>& signal, size_t from, size_t to) {
  float peak = 0.0f;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(signal[i]));
  return peak;
}

TEST(BuiltInSignals, BurstsByType) {
  const std::vector<float> noise = BuiltInBurst(1);
  ASSERT_EQ(noise.size(), 221u);
  EXPECT_EQ(noise.front(), 0.0f);
  EXPECT_EQ(noise.back(), 0.0f);
  EXPECT_NEAR(PeakOf(noise, 0, noise.size()), 0.999f, 1e-6);

  const std::vector<float> rising = BuiltInBurst(2);
  ASSERT_EQ(rising.size(), 4410u);
  EXPECT_EQ(rising.front(), 0.0f);
  // Ten times the frequency over 4410 samples: 300 Hz at the start, about 949 Hz at sample 2205.
  const auto risingAt = [](double t) { return 300.0 * std::pow(10.0, t / 4410.0); };
  for (const size_t at : {300u, 2000u, 4300u}) {
    const Measured m = FrequencyAround(rising, at);
    EXPECT_NEAR(m.frequency, risingAt(m.at), risingAt(m.at) * 0.01) << at;
  }
  EXPECT_NEAR(PeakOf(rising, 0, rising.size()), 1.0f, 1e-3);

  // Any of these types gives the noise followed by a falling sweep. The noise must repeat sample
  // for sample from call to call for the comparison to hold.
  for (const int32_t type : {0, 3, -1}) {
    const std::vector<float> combined = BuiltInBurst(type);
    ASSERT_EQ(combined.size(), 1248u) << type;
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), combined.begin())) << type;
    EXPECT_EQ(combined[221], 0.0f);
    // The fall by a factor of 6 would take 1102.5 samples, but only 1027 follow the noise, so it
    // ends near 566 Hz and not at 500.
    const auto fallingAt = [](double t) { return 3000.0 * std::pow(6.0, -(t - 221.0) / 1102.5); };
    for (const size_t at : {281u, 700u, 1190u}) {
      const Measured m = FrequencyAround(combined, at);
      EXPECT_NEAR(m.frequency, fallingAt(m.at), fallingAt(m.at) * 0.01) << type << " " << at;
    }
    EXPECT_NEAR(fallingAt(1247.0), 566.0, 1.0);
  }
}

TEST(BuiltInSignals, SubsweepCourse) {
  const std::vector<float> sweep = BuiltInSubsweep();
  ASSERT_EQ(sweep.size(), 38682u);
  // Rises from 10 to 300 Hz in 22050 samples, then decays exponentially to about 13.7 Hz at the
  // last sample.
  const auto course = [](double t) {
    return t < 22050.0 ? 10.0 * std::pow(30.0, t / 22050.0) : 300.0 * std::exp(-8.19 * (t - 22050.0) / 44100.0);
  };
  EXPECT_NEAR(course(38681.0), 13.5, 0.3);
  EXPECT_EQ(sweep.front(), 0.0f);
  struct Case {
    size_t at;
    size_t span;  // of the amplitude's search
    double amplitude;
  };
  // The amplitude falls by 0.17 during the rise, and 4410 is 0.2 of the way. Each span covers at
  // least a full period to both sides or in total: about 2234 samples at 19.7 Hz, 148 at 298 Hz.
  // An amplitude of 0 means that only the frequency is checked.
  const Case cases[] = {
      {4410, 2300, 0.79 - 0.17 * 0.2},  // rising, 0.1 s in
      {22000, 80, 0.62},                // the top
      {30000, 0, 0.0},
      {37000, 0, 0.0},                  // near the end
  };
  for (const Case& c : cases) {
    const Measured m = FrequencyAround(sweep, c.at);
    EXPECT_NEAR(m.frequency, course(m.at), course(m.at) * 0.01) << c.at;
    if (c.amplitude > 0.0) {
      EXPECT_NEAR(PeakOf(sweep, c.at - c.span, c.at + c.span), c.amplitude, 0.02) << c.at;
    }
  }
  EXPECT_NEAR(PeakOf(sweep, 0, 8000), 0.79f, 0.02);
  EXPECT_NEAR(PeakOf(sweep, 34682, sweep.size()), 0.767f, 0.02);  // about 15 Hz
}

}  // namespace
}  // namespace Kestrune::TestScenarios
