#include "core/dsp/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/dsp/outputmeter.h"

namespace Kestrune::DSP::Processor {
namespace {

constexpr uint64_t Rate = 48000;

// The limiter's rule sample by sample: g[n] = min(g_r[n], 1 / |x[n]|) with the release
// g_r[n] = g[n-1] + (1 - g[n-1]) (1 - e^(-1 / (0.05 fs))), snapped to 1 within 2^-24.
std::vector<float> Reference(std::vector<float> left, std::vector<float> right, std::vector<float>& rightOut,
                             uint64_t rate = Rate) {
  const double step = 1.0 - std::exp(-1.0 / (0.05 * static_cast<double>(rate)));
  double gain = 1.0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    gain += (1.0 - gain) * step;
    if (1.0 - gain < 1.0 / 16777216.0) gain = 1.0;
    const double peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
    if (peak * gain > 1.0) gain = 1.0 / peak;
    left[i] = static_cast<float>(std::clamp(left[i] * gain, -1.0, 1.0));
    right[i] = static_cast<float>(std::clamp(right[i] * gain, -1.0, 1.0));
  }
  rightOut = right;
  return left;
}

// Quiet passages, bursts up to 4 times full scale in either channel, and a long release in between.
std::vector<float> Signal(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(20000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const bool burst = (i / 700) % 5 == seed % 5;
    x[i] = u(rng) * (burst ? 4.0f : 0.6f);
  }
  return x;
}

// On a stereo and a mono stream (a silent second channel in the rule).
TEST(LimiterTest, FollowsTheRuleInCallsOfAnySize) {
  for (const uint32_t channelCount : {2u, 1u}) {
    SCOPED_TRACE(channelCount);
    const std::vector<float> left = Signal(1), right = channelCount == 2 ? Signal(3) : std::vector<float>(20000);
    std::vector<float> expectRight;
    const std::vector<float> expectLeft = Reference(left, right, expectRight);

    Limiter limiter(Rate);
    OutputMeter meter;
    std::vector<float> l = left, r = right;
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> size(1, 300);
    for (std::size_t done = 0; done < l.size();) {
      const uint32_t frames = std::min<uint32_t>(size(rng), static_cast<uint32_t>(l.size() - done));
      float* channels[2] = {l.data() + done, r.data() + done};
      ASSERT_TRUE(limiter.Process(channels, channelCount, frames, meter));
      done += frames;
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_LE(std::fabs(l[i]), 1.0f) << i;
      EXPECT_LE(std::fabs(r[i]), 1.0f) << i;
      worst = std::max({worst, std::fabs(static_cast<double>(l[i]) - expectLeft[i]),
                        std::fabs(static_cast<double>(r[i]) - expectRight[i])});
    }
    EXPECT_LT(worst, 1e-5);
    MeterReadings readings;
    meter.Publish(readings, channelCount);
    EXPECT_TRUE(readings.clip[0]);
    EXPECT_EQ(readings.clip[1], channelCount == 2);
  }
}

// At the lowest rates the settings take, where the release's powers over a whole chunk leave the float range,
// in calls of whole chunks, whole eights and odd sizes.
TEST(LimiterTest, FollowsTheRuleAtTheLowestRates) {
  struct Case {
    uint64_t rate;
    uint32_t channelCount;
  };
  for (const Case c : {Case{1, 1}, Case{8, 2}, Case{14, 1}, Case{14, 2}, Case{15, 2}, Case{28, 2}, Case{29, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channelCount << " channels");
    const std::vector<float> left = Signal(2), right = c.channelCount == 2 ? Signal(4) : std::vector<float>(20000);
    std::vector<float> expectRight;
    const std::vector<float> expectLeft = Reference(left, right, expectRight, c.rate);
    Limiter limiter(c.rate);
    OutputMeter meter;
    std::vector<float> l = left, r = right;
    const uint32_t sizes[] = {64, 56, 62, 1, 300, 8, 129};
    for (std::size_t done = 0, call = 0; done < l.size(); ++call) {
      const uint32_t frames = std::min<uint32_t>(sizes[call % 7], static_cast<uint32_t>(l.size() - done));
      float* channels[2] = {l.data() + done, r.data() + done};
      ASSERT_TRUE(limiter.Process(channels, c.channelCount, frames, meter));
      ASSERT_TRUE(limiter.Gain() > 0.0f && limiter.Gain() <= 1.0f) << limiter.Gain() << " after " << done;
      done += frames;
    }
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_NEAR(l[i], expectLeft[i], 1e-5) << i;
      ASSERT_NEAR(r[i], expectRight[i], 1e-5) << i;
    }
  }
}

// Overs far above full scale, at a chunk's start, middle and end: the louder channel lands on full scale
// with its own sign and the other keeps its share of it, as the rule gives.
TEST(LimiterTest, FollowsTheRuleForHugeOvers) {
  for (const float peak : {1e5f, 1e7f, 3e7f, 1e30f}) {
    SCOPED_TRACE(peak);
    std::vector<float> left = Signal(5), right = Signal(6);
    for (const std::size_t at : {0, 63, 64, 100, 127, 5000, 5001}) {
      left[at] = at % 2 ? -peak : peak;
      right[at] = -0.5f * left[at];
    }
    std::vector<float> expectRight;
    const std::vector<float> expectLeft = Reference(left, right, expectRight);
    Limiter limiter(Rate);
    OutputMeter meter;
    for (std::size_t done = 0; done < left.size(); done += 160) {
      float* channels[2] = {left.data() + done, right.data() + done};
      ASSERT_TRUE(limiter.Process(channels, 2, 160, meter));
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_NEAR(left[i], expectLeft[i], 1e-5) << i;
      ASSERT_NEAR(right[i], expectRight[i], 1e-5) << i;
    }
  }
}

TEST(LimiterTest, IdleLimiterLeavesSamplesUntouched) {
  Limiter limiter(Rate);
  OutputMeter meter;
  std::vector<float> x = Signal(2), original;
  for (float& v : x) v = std::clamp(v, -1.0f, 1.0f);  // full scale itself is not over it
  original = x;
  float* channels[1] = {x.data()};
  ASSERT_TRUE(limiter.Process(channels, 1, static_cast<uint32_t>(x.size()), meter));
  EXPECT_EQ(x, original);
  EXPECT_EQ(limiter.Gain(), 1.0f);
  MeterReadings readings;
  meter.Publish(readings, 1);
  EXPECT_FALSE(readings.clip[0]);
}

// After each call, the peak it hands to the output meter is the largest magnitude it output on that channel,
// whether its chunks limited, recovered or stayed idle.
TEST(LimiterTest, OutputPeakIsTheLargestMagnitudeOfTheCall) {
  Limiter limiter(Rate);
  OutputMeter meter;
  std::vector<float> left = Signal(3), right = Signal(4);
  for (std::size_t i = 0; i < 3000; ++i) left[i] = right[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
  const uint32_t sizes[] = {1, 63, 64, 65, 200, 700};
  for (std::size_t done = 0, call = 0; done < left.size(); ++call) {
    const auto frames = std::min<uint32_t>(sizes[call % 6], static_cast<uint32_t>(left.size() - done));
    float* channels[2] = {left.data() + done, right.data() + done};
    ASSERT_TRUE(limiter.Process(channels, 2, frames, meter));
    for (uint32_t c = 0; c < 2; ++c) {
      float peak = 0.0f;
      for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(channels[c][i]));
      ASSERT_EQ(peak, limiter.OutputPeaks()[c]) << "call " << call << " channel " << c;
    }
    done += frames;
  }
}

TEST(LimiterTest, NonFiniteSampleFails) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    Limiter limiter(Rate);
    OutputMeter meter;
    std::vector<float> left(100, 0.1f), right(100, 0.1f);
    right[77] = bad;
    float* channels[2] = {left.data(), right.data()};
    EXPECT_FALSE(limiter.Process(channels, 2, 100, meter)) << bad;
  }
}

// In the first channel too, of a stereo or a mono stream, over full scale or not, a NaN of either sign.
TEST(LimiterTest, NonFiniteSampleInTheFirstChannelFails) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
    for (const uint32_t channelCount : {1u, 2u}) {
      for (const float level : {0.1f, 3.0f}) {
        Limiter limiter(Rate);
        OutputMeter meter;
        std::vector<float> left(100, level), right(100, level);
        left[5] = bad;
        float* channels[2] = {left.data(), right.data()};
        EXPECT_FALSE(limiter.Process(channels, channelCount, 100, meter)) << bad << " " << channelCount << " " << level;
      }
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
