#include "core/dsp/convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "core/dsp/firstage.h"
#include "core/shared/tests/support/allocationcounter.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "core/shared/exception.h"

namespace Kestrune::DSP {
namespace {

using Testing::UniformNoise;

// y[n] = sum h[k] x[n - k] in double, at one output sample.
double Direct(const std::vector<float>& x, const std::vector<float>& h, std::size_t n) {
  double sum = 0.0;
  const std::size_t last = std::min(n, h.size() - 1);
  for (std::size_t k = 0; k <= last; ++k) sum += static_cast<double>(h[k]) * x[n - k];
  return sum;
}

// Output samples to compare: every one for short filters, otherwise a contiguous stretch at the end and
// random samples over the whole run (an error of any level spans at least one of its partitions).
std::vector<std::size_t> CheckedSamples(std::size_t begin, std::size_t end, std::size_t taps, uint32_t seed) {
  std::vector<std::size_t> samples;
  if (taps * (end - begin) <= 60'000'000) {
    for (std::size_t n = begin; n < end; ++n) samples.push_back(n);
    return samples;
  }
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> u(begin, end - 1);
  for (int i = 0; i < 2000; ++i) samples.push_back(u(rng));
  for (std::size_t n = std::max(begin, end - 1024); n < end; ++n) samples.push_back(n);
  return samples;
}

// max |y - y_ref| / max |y_ref| over the samples.
double RelativeError(const std::vector<float>& x, const std::vector<float>& h, const std::vector<float>& y,
                     const std::vector<std::size_t>& samples) {
  double peak = 0.0, error = 0.0;
  for (std::size_t n : samples) {
    const double ref = Direct(x, h, n);
    peak = std::max(peak, std::abs(ref));
    error = std::max(error, std::abs(ref - y[n]));
  }
  return peak == 0.0 ? error : error / peak;
}

// Feeds x through the convolver in calls of random size minCall..maxCall, in place or not; hook(n) is called
// before the call that starts at sample n (it may change the convolver).
template <typename Hook>
std::vector<float> Feed(Convolver& c, const std::vector<float>& x, std::size_t minCall, std::size_t maxCall,
                        uint32_t seed, Hook hook, bool inPlace = false) {
  std::vector<float> y(inPlace ? x : std::vector<float>(x.size()));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> size(minCall, maxCall);
  for (std::size_t n = 0; n < x.size();) {
    hook(n);
    const std::size_t frames = std::min(size(rng), x.size() - n);
    c.Process((inPlace ? y.data() : x.data()) + n, y.data() + n, frames);
    n += frames;
  }
  return y;
}
std::vector<float> Feed(Convolver& c, const std::vector<float>& x, std::size_t maxCall, uint32_t seed) {
  return Feed(c, x, 1, maxCall, seed, [](std::size_t) {});
}

TEST(ConvolverLayoutTest, LevelsCoverTheCapacityContiguously) {
  struct Case {
    std::size_t partition, capacity;
  };
  for (const Case& c : std::vector<Case>{{16, 1},
                                         {16, 256},
                                         {16, 257},
                                         {16, 4374},
                                         {64, 65536},
                                         {256, 262144},
                                         {480, 262144},
                                         {1024, 262144},
                                         {2048, 65536},
                                         {8192, 100}}) {
    SCOPED_TRACE(testing::Message() << "P " << c.partition << " C " << c.capacity);
    const ConvolverLayout layout(c.partition, c.capacity);
    const auto& levels = layout.Levels();
    std::size_t end = 0;
    for (std::size_t l = 0; l < levels.size(); ++l) {
      const ConvolverLevel& level = levels[l];
      EXPECT_EQ(level.offset, end);
      EXPECT_GE(level.count, 1u);
      if (l > 0) {
        // Its work spreads over at least four level-0 ticks and is done before its first output is due.
        const std::size_t factor = level.partition / levels[l - 1].partition;
        EXPECT_EQ(level.partition, factor * levels[l - 1].partition);
        EXPECT_TRUE(factor == 4 || factor == 8 || factor == 16) << factor;
        EXPECT_GE(level.offset, 2 * level.partition);
        EXPECT_LE(level.partition, 16384u);
      }
      end = level.offset + level.count * level.partition;
    }
    EXPECT_GE(end, c.capacity);
    EXPECT_LT(end - levels.back().partition, c.capacity);  // no partition lies wholly past the capacity
    // Never dearer than one uniform level.
    const double uniform = ConvolverLayout::LevelFlops({c.partition, 0, (c.capacity + c.partition - 1) / c.partition});
    EXPECT_LE(layout.FlopsPerSample(), uniform);
  }
}

TEST(ConvolverLayoutTest, CheapestLayoutsOfTheLongFilter) {
  // 65536 taps: partitions growing 8 times with 14 of each, 652 flops per sample at partition 64 against
  // 774 for partitions growing 4 times (8 + 6 + 6 + 6 + 2 on levels of 64, 256, 1024, 4096 and 16384).
  struct Case {
    std::size_t partition;
    std::vector<std::size_t> partitions, counts;
    double flops;
  };
  for (const Case& c : {Case{64, {64, 512, 4096}, {16, 14, 14}, 652.0},
                        Case{16, {16, 64, 512, 4096}, {8, 14, 14, 14}, 750.0}}) {
    SCOPED_TRACE(c.partition);
    const ConvolverLayout layout(c.partition, 65536);
    std::vector<std::size_t> partitions, counts;
    for (const ConvolverLevel& level : layout.Levels()) {
      partitions.push_back(level.partition);
      counts.push_back(level.count);
    }
    EXPECT_EQ(partitions, c.partitions);
    EXPECT_EQ(counts, c.counts);
    EXPECT_NEAR(layout.FlopsPerSample(), c.flops, 1e-9);
  }
}

TEST(ConvolverLayoutTest, RejectsBadSizes) {
  struct Case {
    std::size_t partition, capacity;
  };
  for (const Case& c : std::vector<Case>{{8, 4374}, {16384, 4374}, {112, 4374}, {64, 0}}) {
    SCOPED_TRACE(testing::Message() << "P " << c.partition << " C " << c.capacity);
    try {
      ConvolverLayout layout(c.partition, c.capacity);
      ADD_FAILURE() << "accepted";
    } catch (const CException& e) {
      EXPECT_EQ(e.GetErrorKind(), CErrorCode::InvalidArgument);
    }
  }
}

TEST(ConvolverKernelTest, RejectsFiltersBeyondTheCapacity) {
  const ConvolverLayout layout(16, 100);
  const std::vector<float> taps(101, 1.0f);
  EXPECT_THROW(ConvolverKernel(layout, taps, 0), CException);
  EXPECT_THROW(ConvolverKernel(layout, std::span<const float>(taps).first(100), 101), CException);
  EXPECT_NO_THROW(ConvolverKernel(layout, std::span<const float>(taps).first(100), 100));
}

struct AccuracyCase {
  std::size_t taps, partition, capacity, lane = 0;
};

class ConvolverAccuracyTest : public testing::TestWithParam<AccuracyCase> {};

TEST_P(ConvolverAccuracyTest, MatchesDirectConvolution) {
  const AccuracyCase& c = GetParam();
  const ConvolverLayout layout(c.partition, c.capacity);
  const std::vector<float> h = UniformNoise(c.taps, 7);
  const ConvolverKernel kernel(layout, h, 0);
  // Long enough for every level's output, and more than three of the largest partitions.
  const std::size_t length = c.capacity + 4 * layout.LargestPartition() + 3 * c.partition;
  const std::vector<float> x = UniformNoise(length, 11);
  Convolver convolver(layout, c.lane);
  ASSERT_TRUE(convolver.Reset(&kernel, false));
  const std::vector<float> y = Feed(convolver, x, 3 * c.partition, 13);
  EXPECT_LE(RelativeError(x, h, y, CheckedSamples(0, length, c.taps, 17)), 1e-5);
}

std::vector<AccuracyCase> AccuracyCases() {
  std::vector<AccuracyCase> cases;
  for (std::size_t taps : {1, 63, 64, 65, 2000, 4374, 65536}) {
    for (std::size_t partition : {16, 64, 256}) {
      cases.push_back({taps, partition, taps});                   // tight: uniform when short
      if (taps < 4374) cases.push_back({taps, partition, 4374});  // the 48 kHz minimum capacity
    }
  }
  cases.push_back({65536, 2048, 65536});  // uniform with many partitions
  cases.push_back({20000, 240, 20000});   // a partition that is not a power of two
  cases.push_back({4374, 50, 4374});      // nor a multiple of the lanes of the directly applied taps
  cases.push_back({100, 50, 100});        // a level 0 run direct in partitions of such sizes
  cases.push_back({114, 18, 120});
  cases.push_back({4374, 25, 4374});      // an upper level of 101 bins: its last run of eight holds five
  cases.push_back({4374, 75, 4374, 1});   // and one of 301, on a second channel's schedule
  cases.push_back({4374, 16, 4374, 1});   // a second channel's schedule
  cases.push_back({65536, 64, 65536, 1});
  cases.push_back({65536, 16, 65536, 1});  // calls of a few frames: the largest levels in shorter shares
  cases.push_back({65536, 48, 65536});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConvolverAccuracyTest, testing::ValuesIn(AccuracyCases()),
                         [](const testing::TestParamInfo<AccuracyCase>& info) {
                           return "L" + std::to_string(info.param.taps) + "_P" + std::to_string(info.param.partition) +
                                  "_C" + std::to_string(info.param.capacity) + "_Lane" +
                                  std::to_string(info.param.lane);
                         });

struct ChangeCase {
  std::size_t partition, capacity;
};

class ConvolverChangeTest : public testing::TestWithParam<ChangeCase> {};

// Before the change the output is A's; once the change has ended it is B's over the whole history.
TEST_P(ConvolverChangeTest, KernelChangeEndsOnTheNewKernel) {
  const ChangeCase& c = GetParam();
  const ConvolverLayout layout(c.partition, c.capacity);
  const std::vector<float> ha = UniformNoise(c.capacity, 1), hb = UniformNoise(c.capacity, 2);
  const ConvolverKernel a(layout, ha, 0), b(layout, hb, 0);
  const std::size_t adoptAt = c.capacity + 777;
  const std::size_t length = adoptAt + 4 * layout.LargestPartition() + 2000;
  const std::vector<float> x = UniformNoise(length, 3);
  Convolver convolver(layout);
  convolver.Reset(&a, false);
  std::size_t adopted = 0, ended = 0;
  const std::vector<float> y = Feed(convolver, x, 1, 3 * c.partition, 4, [&](std::size_t n) {
    if (adopted == 0 && n >= adoptAt) {
      ASSERT_TRUE(convolver.Adopt(&b, false, 480));
      adopted = n;
    }
    if (adopted != 0 && ended == 0 && !convolver.IsChanging()) ended = n;
  });
  ASSERT_NE(ended, 0u) << "the change never ended";
  EXPECT_FALSE(convolver.Uses(&a));
  EXPECT_TRUE(convolver.Uses(&b));
  EXPECT_LE(ended - adopted, 3 * layout.LargestPartition() + c.partition + 480);
  EXPECT_LE(
      RelativeError(x, ha, y, CheckedSamples(adopted - std::min<std::size_t>(adopted, 3000), adopted, c.capacity, 5)),
      1e-5);
  EXPECT_LE(RelativeError(x, hb, y, CheckedSamples(ended, length, c.capacity, 6)), 1e-5);
}

// A change asked for while the previous one is primed replaces it; one asked for during a crossfade waits.
TEST_P(ConvolverChangeTest, ChangeDuringPrimingReplacesIt) {
  const ChangeCase& c = GetParam();
  const ConvolverLayout layout(c.partition, c.capacity);
  const std::vector<float> ha = UniformNoise(c.capacity, 1), hb = UniformNoise(c.capacity, 2),
                           hc = UniformNoise(c.capacity, 3);
  const ConvolverKernel a(layout, ha, 0), b(layout, hb, 0), k(layout, hc, 0);
  const std::size_t length = c.capacity + 10 * layout.LargestPartition() + 4000;
  const std::vector<float> x = UniformNoise(length, 4);
  Convolver convolver(layout);
  convolver.Reset(&a, false);
  int step = 0;
  std::size_t ended = 0;
  bool refused = false;
  // Calls of a quarter partition, and B adopted on a partition boundary, so that the next call still primes.
  const std::size_t call = c.partition / 4;
  const std::vector<float> y = Feed(convolver, x, call, call, 5, [&](std::size_t n) {
    if (step == 0 && n >= c.capacity && n % c.partition == 0) {
      ASSERT_TRUE(convolver.Adopt(&b, false, 480));
      step = 1;
    } else if (step == 1) {
      ASSERT_FALSE(convolver.IsCrossfading());
      ASSERT_TRUE(convolver.Adopt(&k, false, 480));
      EXPECT_FALSE(convolver.Uses(&b));
      step = 2;
    } else if (step == 2 && convolver.IsCrossfading()) {
      refused = !convolver.Adopt(&a, false, 480);
      step = 3;
    } else if (step == 3 && !convolver.IsChanging() && ended == 0) {
      ended = n;
    }
  });
  EXPECT_TRUE(refused);
  ASSERT_NE(ended, 0u);
  EXPECT_TRUE(convolver.Uses(&k));
  EXPECT_LE(RelativeError(x, hc, y, CheckedSamples(ended, length, c.capacity, 6)), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConvolverChangeTest,
                         testing::Values(ChangeCase{16, 4374}, ChangeCase{64, 4374}, ChangeCase{256, 1000},
                                         ChangeCase{64, 65536}),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                           return "P" + std::to_string(info.param.partition) + "_C" +
                                  std::to_string(info.param.capacity);
                         });

float LargestStep(const std::vector<float>& y, std::size_t from = 1) {
  float step = 0.0f;
  for (std::size_t n = std::max<std::size_t>(from, 1); n < y.size(); ++n) {
    step = std::max(step, std::abs(y[n] - y[n - 1]));
  }
  return step;
}

// Smooth kernels with most of their weight past level 0, so that a missing level shows as a step.
std::vector<float> SmoothKernel(std::size_t taps, double decay, double period, double gain) {
  std::vector<float> h(taps);
  for (std::size_t k = 0; k < taps; ++k) {
    h[k] = static_cast<float>(gain * std::exp(-static_cast<double>(k) / decay) *
                              std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / period) / decay);
  }
  return h;
}

TEST(ConvolverCrossfadeTest, SwapNeverSteps) {
  const ConvolverLayout layout(64, 4374);
  const std::vector<float> ha = SmoothKernel(4374, 1500.0, 3000.0, 1.0);
  const std::vector<float> hb = SmoothKernel(4374, 900.0, 5000.0, -0.4);
  const ConvolverKernel a(layout, ha, 0), b(layout, hb, 0);
  std::vector<float> x(30000);
  for (std::size_t n = 0; n < x.size(); ++n)
    x[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 200.0 * n / 48000.0));

  Convolver convolver(layout);
  convolver.Reset(&a, false);
  const float boundA = LargestStep(Feed(convolver, x, 192, 1));
  convolver.Reset(&b, false);
  const float boundB = LargestStep(Feed(convolver, x, 192, 1));

  for (std::size_t adoptAt : {9000u, 9031u, 9064u}) {
    SCOPED_TRACE(adoptAt);
    convolver.Reset(&a, false);
    std::size_t adopted = 0;
    const std::vector<float> y = Feed(convolver, x, 1, 192, 2, [&](std::size_t n) {
      if (adopted == 0 && n >= adoptAt && convolver.Adopt(&b, false, 480)) adopted = n;
    });
    ASSERT_NE(adopted, 0u);
    EXPECT_FALSE(convolver.IsChanging());
    EXPECT_LE(LargestStep(y, adopted), std::max(boundA, boundB));
  }
}

TEST(ConvolverDryPathTest, BypassedOutputIsTheDelayedInputExactly) {
  const ConvolverLayout layout(64, 4374);
  const std::vector<float> h = UniformNoise(4374, 1);
  const ConvolverKernel kernel(layout, h, 2187);
  const std::vector<float> x = UniformNoise(20000, 2);
  Convolver convolver(layout);
  for (const ConvolverKernel* k : {&kernel, static_cast<const ConvolverKernel*>(nullptr)}) {
    const std::size_t delay = k == nullptr ? 0 : k->Latency();
    convolver.Reset(k, true);
    const std::vector<float> y = Feed(convolver, x, 1000, 3);
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(y[n], n < delay ? 0.0f : x[n - delay]) << n;
  }
}

// A kernel that is a single tap of exactly 1.0 at its latency runs as the exact delay; any other runs the FFT.
TEST(ConvolverDryPathTest, ExactDelayKernelIsTheDelayedInputExactly) {
  const ConvolverLayout layout(64, 4374);
  const std::vector<float> x = UniformNoise(20000, 2);
  struct Case {
    const char* name;
    std::size_t tap;
    float value;
    std::size_t latency;
    float tap4000;  // a second tap
    bool exact;
  };
  for (const Case& c : {Case{"at the latency", 2187, 1.0f, 2187, 0.0f, true}, Case{"at tap 0", 0, 1.0f, 0, 0.0f, true},
                        Case{"off the latency", 2000, 1.0f, 2187, 0.0f, false},
                        Case{"not unity", 2187, 0.5f, 2187, 0.0f, false},
                        Case{"with a second tap", 2187, 1.0f, 2187, 1e-7f, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> h(4374, 0.0f);
    h[c.tap] = c.value;
    h[4000] = c.tap4000;
    const ConvolverKernel kernel(layout, h, c.latency);
    EXPECT_EQ(c.exact, kernel.IsExactDelay());
    Convolver convolver(layout);
    convolver.Reset(&kernel, false);
    const std::vector<float> y = Feed(convolver, x, 300, 3);
    if (c.exact) {
      for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(y[n], n < c.tap ? 0.0f : x[n - c.tap]) << n;
    } else {
      EXPECT_LE(RelativeError(x, h, y, CheckedSamples(0, x.size(), h.size(), 4)), 1e-5);
    }
  }
}

// Bypass crossfades to the dry path at once; leaving it primes from the input spectra kept while bypassed.
// In a layout of uniform partitions and in the engine's layout for blocks of 16, whose level 0 runs direct.
TEST(ConvolverDryPathTest, EnteringAndLeavingBypass) {
  for (const ConvolverLayout& layout : {ConvolverLayout(64, 4374), Processor::MakeConvolverLayout(16, 48000, 4374)}) {
    SCOPED_TRACE(testing::Message() << "partition " << layout.Partition());
    const std::vector<float> h = UniformNoise(4374, 1);
    const ConvolverKernel kernel(layout, h, 100);
    const std::vector<float> x = UniformNoise(40000, 2);
    Convolver convolver(layout);
    convolver.Reset(&kernel, false);
    std::size_t entered = 0, dryFrom = 0, left = 0, wetFrom = 0;
    const std::vector<float> y = Feed(convolver, x, 1, 300, 3, [&](std::size_t n) {
      if (entered == 0 && n >= 8000) {
        ASSERT_TRUE(convolver.Adopt(&kernel, true, 960));
        EXPECT_TRUE(convolver.IsCrossfading());
        entered = n;
      } else if (entered != 0 && dryFrom == 0 && !convolver.IsChanging()) {
        dryFrom = n;
      } else if (dryFrom != 0 && left == 0 && n >= 20000) {
        ASSERT_TRUE(convolver.Adopt(&kernel, false, 960));
        left = n;
      } else if (left != 0 && wetFrom == 0 && !convolver.IsChanging()) {
        wetFrom = n;
      }
    });
    ASSERT_NE(wetFrom, 0u);
    EXPECT_LE(dryFrom - entered, 960u + 300u);
    for (std::size_t n = dryFrom; n < left; ++n) ASSERT_EQ(y[n], x[n - 100]) << n;
    EXPECT_LE(RelativeError(x, h, y, CheckedSamples(wetFrom, x.size(), h.size(), 4)), 1e-5);
  }
}

// Asking for the current kernel while another is primed drops that one, and the output never left the first.
TEST(ConvolverTest, ChangeBackDuringPrimingCancels) {
  const ConvolverLayout layout(64, 4374);
  const std::vector<float> ha = UniformNoise(4374, 1), hb = UniformNoise(4374, 2);
  const ConvolverKernel a(layout, ha, 0), b(layout, hb, 0);
  const std::vector<float> x = UniformNoise(20000, 3);
  Convolver convolver(layout);
  convolver.Reset(&a, false);
  int step = 0;
  const std::vector<float> y = Feed(convolver, x, 16, 16, 4, [&](std::size_t n) {
    if (step == 0 && n >= 6400) {
      ASSERT_TRUE(convolver.Adopt(&b, false, 480));
      EXPECT_TRUE(convolver.Uses(&b));
      step = 1;
    } else if (step == 1) {
      ASSERT_FALSE(convolver.IsCrossfading());
      ASSERT_TRUE(convolver.Adopt(&a, false, 480));
      EXPECT_FALSE(convolver.IsChanging());
      EXPECT_FALSE(convolver.Uses(&b));
      step = 2;
    }
  });
  EXPECT_EQ(step, 2);
  EXPECT_LE(RelativeError(x, ha, y, CheckedSamples(0, x.size(), ha.size(), 5)), 1e-5);
}

// A level 0 of at most 128 taps runs without transforms: a layout of that level alone transforms nothing,
// while one just past it does, and both give the direct convolution, the short one across a kernel change.
TEST(ConvolverTest, ShortLevelZeroRunsWithoutTransforms) {
  struct Case {
    std::size_t partition, capacity;
    bool direct;
  };
  for (const Case& c : {Case{16, 128, true}, Case{64, 128, true}, Case{16, 129, false}, Case{32, 160, false}}) {
    SCOPED_TRACE(testing::Message() << "P " << c.partition << " C " << c.capacity);
    const ConvolverLayout layout(c.partition, c.capacity);
    ASSERT_EQ(layout.Levels().size(), 1u);
    EXPECT_EQ(layout.LevelZeroDirect(), c.direct);
    const std::vector<float> ha = UniformNoise(c.capacity, 1), hb = UniformNoise(c.capacity, 2);
    const ConvolverKernel a(layout, ha, 0), b(layout, hb, 0);
    const std::vector<float> x = UniformNoise(3000, 3);
    Convolver convolver(layout);
    convolver.Reset(&a, false);
    const std::vector<float> y = Feed(convolver, x, 1, 40, 6, [&](std::size_t n) {
      if (n >= 1500 && !convolver.Uses(&b)) {
        ASSERT_TRUE(convolver.Adopt(&b, false, 64));
      }
    });
    EXPECT_EQ(convolver.TransformedPoints() == 0, c.direct);
    EXPECT_LE(RelativeError(x, ha, y, CheckedSamples(0, 1500, ha.size(), 5)), 1e-5);
    EXPECT_LE(RelativeError(x, hb, y, CheckedSamples(2000, x.size(), hb.size(), 5)), 1e-5);
  }
}

// A reset at an odd sample, after calls of odd sizes, starts afresh: from there on the output is the new
// kernel's convolution of the input that follows, over every level, without a trace of the input before.
TEST(ConvolverTest, ResetMidStreamStartsAfresh) {
  struct Case {
    ConvolverLayout layout;
    std::size_t lane;
    bool inPlace;
  };
  const Case cases[] = {{ConvolverLayout(64, 4374), 0, false},
                        {Processor::MakeConvolverLayout(512, 48000, 4374), 1, true},
                        {Processor::MakeConvolverLayout(16, 48000, 4374), 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "P " << c.layout.Partition() << " lane " << c.lane);
    ASSERT_GT(c.layout.Levels().size(), 1u);
    const std::vector<float> ha = UniformNoise(4374, 1), hb = UniformNoise(4374, 2);
    const ConvolverKernel a(c.layout, ha, 0), b(c.layout, hb, 0);
    const std::vector<float> before = UniformNoise(7001, 3),
                             x = UniformNoise(4374 + 3 * c.layout.LargestPartition(), 4);
    Convolver convolver(c.layout, c.lane);
    convolver.Reset(&a, false);
    Feed(convolver, before, 1, 3 * c.layout.Partition() + 1, 5, [](std::size_t) {}, c.inPlace);
    ASSERT_TRUE(convolver.Reset(&b, false));
    const std::vector<float> y = Feed(convolver, x, 1, 3 * c.layout.Partition() + 1, 6, [](std::size_t) {}, c.inPlace);
    EXPECT_LE(RelativeError(x, hb, y, CheckedSamples(0, x.size(), hb.size(), 7)), 1e-5);
  }
}

// A reset, or a change that replaces the one being primed, at every level-0 tick over two of the largest
// blocks, so that it falls where a level holds the next block's partial sum and where none does: from then
// on the output is the new kernel's alone.
TEST(ConvolverTest, ResetOrReplacedChangeAtAnyTickLeavesNothingOfThePast) {
  struct Case {
    ConvolverLayout layout;
    std::size_t lane;
  };
  const Case cases[] = {{ConvolverLayout(64, 2000), 0}, {ConvolverLayout(16, 2000), 1}, {ConvolverLayout(16, 12000), 0}};
  for (const Case& c : cases) {
    const std::size_t p = c.layout.Partition(), largest = c.layout.LargestPartition(), taps = c.layout.Capacity();
    SCOPED_TRACE(testing::Message() << "P " << p << " C " << taps << " lane " << c.lane);
    const std::vector<float> ha = UniformNoise(taps, 1), hb = UniformNoise(taps, 2), hk = UniformNoise(taps, 3);
    const ConvolverKernel a(c.layout, ha, 0), b(c.layout, hb, 0), k(c.layout, hk, 0);
    const std::size_t warm = taps + 2 * largest + 3;  // every level running, at an odd point of a partition
    const std::vector<float> x = UniformNoise(std::max(warm + 6 * largest, taps + 3 * largest), 4);
    const std::vector<std::size_t> resetChecked = CheckedSamples(0, taps + 3 * largest, taps, 5);
    std::vector<double> afterReset, withK(x.size());
    for (std::size_t n : resetChecked) afterReset.push_back(Direct(x, hb, n));
    double peakK = 0.0;
    for (std::size_t n = warm; n < x.size(); ++n) {
      withK[n] = Direct(x, hk, n);
      peakK = std::max(peakK, std::abs(withK[n]));
    }
    for (std::size_t at = warm; at < warm + 2 * largest; at += p) {
      SCOPED_TRACE(testing::Message() << "at " << at);
      Convolver convolver(c.layout, c.lane);
      convolver.Reset(&a, false);
      Feed(convolver, std::vector<float>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(at)), 3 * p, 7);
      ASSERT_TRUE(convolver.Reset(&b, false));
      const std::vector<float> y = Feed(convolver, std::vector<float>(x.begin(), x.begin() + taps + 3 * largest),
                                        3 * p, 8);
      double peak = 0.0, error = 0.0;
      for (std::size_t i = 0; i < resetChecked.size(); ++i) {
        peak = std::max(peak, std::abs(afterReset[i]));
        error = std::max(error, std::abs(afterReset[i] - y[resetChecked[i]]));
      }
      ASSERT_LE(error / peak, 1e-5);
    }
    // B primed from `warm` on, replaced by K at each tick until B would start to fade in.
    for (std::size_t at = warm;; at += p) {
      SCOPED_TRACE(testing::Message() << "replaced at " << at);
      Convolver convolver(c.layout, c.lane);
      convolver.Reset(&a, false);
      bool adopted = false, replaced = false;
      std::size_t ended = 0;
      const std::size_t call = p / 4 + 1;  // a call within every tick
      const std::vector<float> y = Feed(convolver, x, call, call, 9, [&](std::size_t n) {
        if (!adopted && n >= warm) {
          ASSERT_TRUE(convolver.Adopt(&b, false, 480));
          adopted = true;
        }
        if (!replaced && n >= at && convolver.IsChanging()) {
          replaced = !convolver.IsCrossfading();
          if (replaced) {
            ASSERT_TRUE(convolver.Adopt(&k, false, 480));
          }
        }
        if (replaced && ended == 0 && !convolver.IsChanging()) ended = n;
      });
      if (!replaced) break;
      ASSERT_NE(ended, 0u);
      double error = 0.0;
      for (std::size_t n = ended; n < x.size(); ++n) error = std::max(error, std::abs(withK[n] - y[n]));
      ASSERT_LE(error / peakK, 1e-5);
    }
  }
}

// A non-finite input sample is gone after a reset, though it came while the dry paths of two latencies
// crossfaded: a change primed later weighs the path it does not compute yet by zero, which must not find the
// sample's trace there.
TEST(ConvolverTest, ResetLeavesNoNonFiniteSampleForALaterChange) {
  const ConvolverLayout layout(64, 4000);
  std::vector<float> longer(2001, 0.0f), shorter(11, 0.0f);
  longer[2000] = shorter[10] = 0.9f;
  const ConvolverKernel a(layout, longer, 2000), b(layout, shorter, 10);
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(bad);
    Convolver convolver(layout);
    ASSERT_TRUE(convolver.Reset(&a, true));
    std::vector<float> x(64, 0.25f);
    for (int i = 0; i < 40; ++i) convolver.Process(x.data(), x.data(), x.size());
    ASSERT_TRUE(convolver.Adopt(&b, true, 480));  // still bypassed: the dry paths crossfade at once
    std::vector<float> y(11, 0.25f);
    y[0] = bad;
    convolver.Process(y.data(), y.data(), y.size());
    ASSERT_TRUE(convolver.Reset(&b, true));
    ASSERT_TRUE(convolver.Adopt(&b, false, 480));  // out of bypass: primed before it fades in
    for (int i = 0; i < 200; ++i) {
      std::fill(x.begin(), x.end(), 0.25f);
      convolver.Process(x.data(), x.data(), x.size());
      for (std::size_t k = 0; k < x.size(); ++k) ASSERT_TRUE(std::isfinite(x[k])) << "call " << i << " sample " << k;
    }
  }
}

TEST(ConvolverTest, RefusesKernelsOfAnotherLayout) {
  const ConvolverLayout layout(64, 4374), other(64, 8192);
  const std::vector<float> h = UniformNoise(100, 1);
  const ConvolverKernel mine(layout, h, 0), foreign(other, h, 0);
  Convolver convolver(layout);
  EXPECT_FALSE(convolver.Reset(&foreign, false));
  EXPECT_TRUE(convolver.Reset(&mine, false));
  EXPECT_FALSE(convolver.Adopt(&foreign, false, 480));
  EXPECT_FALSE(convolver.IsChanging());
  EXPECT_TRUE(convolver.Uses(&mine));
}

// Transform points per frame of a stereo-lane convolver in the engine's layout for a declared block, fed
// calls of `call` frames over whole passes through its schedule, once its levels run.
struct HostCallWork {
  double perFrame, perCall;
};
HostCallWork WorkOfHostCalls(std::size_t declared, std::size_t call) {
  const ConvolverLayout layout = Processor::MakeConvolverLayout(declared, 48000, 4374);
  const ConvolverKernel kernel(layout, UniformNoise(4374, 1), 2187);
  Convolver convolver(layout, 1);
  convolver.Reset(&kernel, false);
  const std::size_t largest = layout.LargestPartition();
  std::size_t cycle = largest / std::gcd(largest, call) * call;
  cycle = cycle / std::gcd(cycle, declared) * declared;
  const std::vector<float> x = UniformNoise(call, 2);
  std::vector<float> y(call);
  std::size_t calls = 0;
  uint64_t before = 0;
  for (std::size_t done = 0; done < 4 * cycle; done += call) {
    if (done == 2 * cycle) before = convolver.TransformedPoints();
    if (done >= 2 * cycle) ++calls;
    convolver.Process(x.data(), y.data(), call);
  }
  const auto points = static_cast<double>(convolver.TransformedPoints() - before);
  return {points / static_cast<double>(calls * call), points / static_cast<double>(calls)};
}

// A host may declare a large block and send less, or split its blocks: a call costs what its frames cost.
// Calls of 16 frames or more cost at most twice per frame what they cost with their own size declared,
// and shorter calls no more per call than 16-frame calls.
TEST(ConvolverHostCallsTest, CostFollowsTheFramesOfTheCallNotTheDeclaredBlock) {
  struct Case {
    std::size_t declared, call;
  };
  for (const Case& c : {Case{8192, 32}, Case{8192, 16}, Case{512, 37}, Case{512, 100}, Case{2048, 2048}}) {
    SCOPED_TRACE(testing::Message() << "declared " << c.declared << ", calls of " << c.call);
    EXPECT_LE(WorkOfHostCalls(c.declared, c.call).perFrame, 2.0 * WorkOfHostCalls(c.call, c.call).perFrame);
  }
  for (const Case& c : {Case{512, 1}, Case{8192, 1}, Case{512, 5}, Case{1024, 15}}) {
    SCOPED_TRACE(testing::Message() << "declared " << c.declared << ", calls of " << c.call);
    EXPECT_LE(WorkOfHostCalls(c.declared, c.call).perCall, WorkOfHostCalls(c.declared, 16).perCall);
  }
}

// Calls of every size up to past two partitions and a few odd larger ones, each size throughout one run, in
// the engine's layouts of a large declared block and of blocks of 16 (whose level 0 runs direct), on either
// channel's schedule, in place or not: the output is the direct convolution at once, before, during
// (between the two filters' outputs) and after a kernel change asked for at an odd sample.
TEST(ConvolverHostCallsTest, EveryCallSizeIsExactAcrossAKernelChange) {
  struct Case {
    std::size_t declared, lane;
    bool inPlace;
  };
  for (const Case& c : {Case{512, 0, false}, Case{16, 0, true}, Case{16, 1, false}, Case{16, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "declared " << c.declared << " lane " << c.lane << " in place " << c.inPlace);
    const ConvolverLayout layout = Processor::MakeConvolverLayout(c.declared, 48000, 4374);
    ASSERT_EQ(layout.LevelZeroDirect(), c.declared == 16);
    const std::vector<float> ha = UniformNoise(4374, 1), hb = UniformNoise(4374, 2);
    const ConvolverKernel a(layout, ha, 0), b(layout, hb, 0);
    const std::size_t adoptAt = 6007;
    const std::vector<float> x = UniformNoise(adoptAt + 3 * layout.LargestPartition() + 3000, 3);
    std::vector<double> refA(x.size()), refB(x.size());
    double peak = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      refA[n] = Direct(x, ha, n);
      refB[n] = Direct(x, hb, n);
      peak = std::max({peak, std::abs(refA[n]), std::abs(refB[n])});
    }
    std::vector<std::size_t> calls(2 * layout.Partition() + 1);
    std::iota(calls.begin(), calls.end(), 1);
    calls.insert(calls.end(), {63, 65, 127, 1000});
    for (std::size_t call : calls) {
      SCOPED_TRACE(testing::Message() << "calls of " << call);
      Convolver convolver(layout, c.lane);
      convolver.Reset(&a, false);
      std::size_t adopted = 0, fading = 0, ended = 0;
      const std::vector<float> y = Feed(convolver, x, call, call, 4, [&](std::size_t n) {
        if (adopted == 0 && n >= adoptAt) {
          ASSERT_TRUE(convolver.Adopt(&b, false, 480));
          adopted = n;
        }
        if (adopted != 0 && fading == 0 && convolver.IsCrossfading()) fading = n - std::min(n, call);
        if (adopted != 0 && ended == 0 && !convolver.IsChanging()) ended = n;
      }, c.inPlace);
      ASSERT_NE(ended, 0u);
      double error = 0.0;
      for (std::size_t n = 0; n < x.size(); ++n) {
        if (n < fading) {
          error = std::max(error, std::abs(y[n] - refA[n]));
        } else if (n >= ended) {
          error = std::max(error, std::abs(y[n] - refB[n]));
        } else {
          error = std::max({error, std::min(refA[n], refB[n]) - y[n], y[n] - std::max(refA[n], refB[n])});
        }
      }
      ASSERT_LE(error / peak, 1e-5);
    }
  }
}

// No call of the audio path allocates, whatever the call sizes and changes between calls.
TEST(ConvolverTest, AudioPathNeverAllocates) {
  // Also in the layout of blocks of 16, whose level 0 runs direct.
  for (const ConvolverLayout& layout : {ConvolverLayout(64, 65536), ConvolverLayout(16, 65536)}) {
    SCOPED_TRACE(layout.Partition());
    const ConvolverKernel a(layout, UniformNoise(65536, 1), 0), b(layout, UniformNoise(30000, 2), 1000);
    const std::vector<float> x = UniformNoise(1000, 3);
    std::vector<float> y(1000);
    Convolver convolver(layout);
    std::mt19937 rng(4);
    std::uniform_int_distribution<std::size_t> size(1, 1000);
    std::uniform_int_distribution<int> change(0, 40);
    std::size_t allocations = 0;
    for (int call = 0; call < 10000; ++call) {
      const std::size_t frames = size(rng);
      const int what = change(rng);
      Testing::AllocationCounter counter;
      if (what == 0) convolver.Reset(&a, false);
      if (what == 1) convolver.Adopt(&a, false, 480);
      if (what == 2) convolver.Adopt(&b, false, 480);
      if (what == 3) convolver.Adopt(&b, true, 960);
      convolver.Process(x.data(), y.data(), frames);
      allocations += counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
  }
}

TEST(ConvolverTest, AllocationCounterSeesAnAllocation) {
  Testing::AllocationCounter counter;
  // Called as a function: a compiler may leave out the allocation of a new-expression whose result is unused.
  void* p = ::operator new(16);
  EXPECT_EQ(counter.Count(), 1u);
  ::operator delete(p);
}

}  // namespace
}  // namespace Kestrune::DSP
