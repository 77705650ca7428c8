#include "core/dsp/streamprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/shared/tests/support/allocationcounter.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"

namespace Kestrune::DSP {
namespace {

using Testing::UniformNoise;

using namespace Processor;

constexpr uint64_t Rate = 48000;
constexpr uint64_t Block = 64;

// A profile whose left channel is 2 dB quieter and 0.5 ms further away.
CFirConfigurator OffsetProfile() {
  CFirConfigurator::Contents c;
  c.sensitivity[0] = 100.0f * std::pow(10.0f, -1.0f / 20.0f);
  c.sensitivity[1] = 100.0f * std::pow(10.0f, 1.0f / 20.0f);
  c.delayMs[0] = 0.5f;
  c.loaded = true;
  return CFirConfigurator(c);
}

// Kernels: left a 3 dB boosted delayed impulse, right a short smoother; latency 10.
std::shared_ptr<CorrectionFilters> TestFilters(std::size_t taps = 300, float maxBoostDb = 3.0f) {
  auto f = std::make_shared<CorrectionFilters>();
  for (int c = 0; c < 2; ++c) {
    f->kernel[c].taps.assign(taps, 0.0f);
    f->kernel[c].latency = 10;
    f->maxBoostDb[c] = maxBoostDb;
  }
  f->kernel[0].taps[10] = 1.41f;
  f->kernel[1].taps[9] = 0.25f;
  f->kernel[1].taps[10] = 0.5f;
  f->kernel[1].taps[11] = 0.25f;
  return f;
}

// Kernels of one tap of `gain` at the latency 10, with no boost.
std::shared_ptr<CorrectionFilters> GainFilters(float gain) {
  auto f = std::make_shared<CorrectionFilters>();
  for (FirKernel& k : f->kernel) {
    k.taps.assign(300, 0.0f);
    k.taps[10] = gain;
    k.latency = 10;
  }
  return f;
}

// A profile that only delays the channels, by `leftMs` and `rightMs`.
CFirConfigurator DelayProfile(float leftMs, float rightMs) {
  CFirConfigurator::Contents c;
  c.delayMs[0] = leftMs;
  c.delayMs[1] = rightMs;
  c.loaded = true;
  return CFirConfigurator(c);
}

// A profile measured with bumps and dips on both channels.
CFirConfigurator MeasuredProfile() {
  CFirConfigurator::Contents c;
  c.measured[0] = AFResponse::FromPoints({20, 100, 1000, 5000, 20000}, {3, -2, 0, 4, -6});
  c.measured[1] = AFResponse::FromPoints({20, 100, 1000, 5000, 20000}, {1, -1, 2, -3, 0});
  c.loaded = true;
  return CFirConfigurator(c);
}

struct Fixture : ::testing::Test {
  StreamProcessor sp;
  void SetUp() override {
    auto scope = sp.OpenScope();
    sp.SetSampleRate(Rate);
    sp.SetBlockSize(Block);
    sp.SetEnabled(true);
  }
  // Runs the signals through the chain in calls of `call` frames.
  bool Run(std::vector<float>& left, std::vector<float>& right, std::size_t call = Block) {
    bool ok = true;
    for (std::size_t i = 0; i < left.size(); i += call) {
      const std::size_t n = std::min(call, left.size() - i);
      float* ch[2] = {left.data() + i, right.data() + i};
      ok = sp.GetProcessChain().Process(std::span<float* const>(ch, 2), n) && ok;
    }
    return ok;
  }
  void Settle() {
    std::vector<float> l(Rate / 10, 0.0f), r(Rate / 10, 0.0f);
    Run(l, r);
  }
};

TEST_F(Fixture, DisabledChainLeavesBuffersByteIdentical) {
  sp.SetEnabled(false);
  Settle();
  std::vector<float> l = UniformNoise(4096, 1, 4.0f), r = UniformNoise(4096, 2, 4.0f);
  l[7] = std::nanf("");
  r[9] = INFINITY;
  const std::vector<float> l0 = l, r0 = r;
  EXPECT_TRUE(Run(l, r, 333));
  EXPECT_EQ(0, std::memcmp(l.data(), l0.data(), l.size() * sizeof(float)));
  EXPECT_EQ(0, std::memcmp(r.data(), r0.data(), r.size() * sizeof(float)));
  EXPECT_EQ(0u, sp.GetProcessChain().GetEnableMask());
}

TEST_F(Fixture, EnabledIdleChainIsBitExact) {
  std::vector<float> l = UniformNoise(4096, 3, 1.0f), r = UniformNoise(4096, 4, 1.0f);
  Settle();
  const std::vector<float> l0 = l, r0 = r;
  EXPECT_TRUE(Run(l, r, 100));
  EXPECT_EQ(l0, l);
  EXPECT_EQ(r0, r);
}

TEST_F(Fixture, BypassedCorrectionIsTheInputDelayedByTheLatency) {
  {
    auto scope = sp.OpenScope();
    sp.GetImplementation().SetCorrectionFilters(TestFilters());
    sp.SetCalibrationProfile(OffsetProfile());
    sp.SetChannelBalance(true);
    sp.SetBypass(true);
  }
  Settle();
  const int latency = sp.GetLatency();
  EXPECT_EQ(10 + 0, latency);  // kernel latency plus the shorter of the two delays (0)
  std::vector<float> l = UniformNoise(8192, 5, 1.0f), r = UniformNoise(8192, 6, 1.0f);
  const std::vector<float> l0 = l, r0 = r;
  EXPECT_TRUE(Run(l, r, 77));
  for (std::size_t i = static_cast<std::size_t>(latency); i < l.size(); ++i) {
    ASSERT_EQ(l0[i - latency], l[i]) << i;
    ASSERT_EQ(r0[i - latency], r[i]) << i;
  }
}

// A correction amount of 0 designs an identity kernel, which the chain runs as an exact delay.
TEST_F(Fixture, ZeroCorrectionAmountIsAnExactDelayedCopy) {
  struct Case { FirDesignParameters parameters; int latency; };
  for (const Case& c : {Case{{MinPhase, 0.0f, 2000}, 0}, Case{{LinearPhase, 1.0f, 4000}, 2187},
                        Case{{MixedPhase, 0.38f, 4000}, 831}}) {
    SCOPED_TRACE(c.parameters.type);
    {
      auto scope = sp.OpenScope();
      sp.SetCalibrationProfile(MeasuredProfile());
      sp.SetCorrectionAmount(0.0f);
      sp.SetFilterParameters(c.parameters);
    }
    ASSERT_NE(0u, sp.GetProcessChain().GetEnableMask() & StageBits::FirCorrection);
    ASSERT_EQ(c.latency, sp.GetLatency());
    Settle();
    std::vector<float> l = UniformNoise(12000, 21, 1.0f), r = UniformNoise(12000, 22, 1.0f);
    const std::vector<float> l0 = l, r0 = r;
    EXPECT_TRUE(Run(l, r, 77));
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(i < std::size_t(c.latency) ? 0.0f : l0[i - c.latency], l[i]) << i;
      ASSERT_EQ(i < std::size_t(c.latency) ? 0.0f : r0[i - c.latency], r[i]) << i;
    }
  }
}

// At the declared block and at blocks of 16, in calls shorter, longer and not a multiple of either.
TEST_F(Fixture, CorrectionRunsTheGivenKernels) {
  for (const uint64_t block : {Block, uint64_t{16}}) {
    {
      auto scope = sp.OpenScope();
      sp.SetBlockSize(block);
    }
    sp.GetImplementation().SetCorrectionFilters(TestFilters(300, 0.0f));
    Settle();
    for (const std::size_t call : {1, 7, 17, 50, 65, 1000}) {
      SCOPED_TRACE(testing::Message() << "block " << block << ", calls of " << call);
      std::vector<float> l = UniformNoise(4096, 7, 0.5f), r = UniformNoise(4096, 8, 0.5f);
      const std::vector<float> l0 = l, r0 = r;
      ASSERT_TRUE(Run(l, r, call));
      for (std::size_t i = 20; i < l.size(); ++i) {
        ASSERT_NEAR(1.41f * l0[i - 10], l[i], 1e-5f) << i;
        ASSERT_NEAR(0.25f * r0[i - 9] + 0.5f * r0[i - 10] + 0.25f * r0[i - 11], r[i], 1e-5f) << i;
      }
      Settle();
    }
  }
}

TEST_F(Fixture, MasksFollowEveryCombinationOfFlags) {
  sp.GetImplementation().SetCorrectionFilters(TestFilters(300, 3.0f));
  sp.SetCalibrationProfile(OffsetProfile());
  for (int bits = 0; bits < 32; ++bits) {
    const bool enabled = bits & 1, bypass = bits & 2, mono = bits & 4, balance = bits & 8, avoid = bits & 16;
    {
      auto scope = sp.OpenScope();
      sp.SetEnabled(enabled);
      sp.SetBypass(bypass);
      sp.SetMonoMix(mono);
      sp.SetChannelBalance(balance);
      sp.SetAvoidClipping(avoid);
      sp.SetOutputGain(0.0f);
    }
    uint32_t expected = 0;
    if (enabled) {
      expected = StageBits::InputMeter | StageBits::FirCorrection | StageBits::OutputGain | StageBits::Limiter |
                 StageBits::OutputMeter;
      if (mono) expected |= StageBits::MonoMix;
      if (balance) expected |= StageBits::Delay | StageBits::Balance;
      // 0 dB gain plus the 3 dB boost (the right channel's, whose offset is 0) exceeds full scale
      // unless avoid clipping lowered the gain to the headroom or the correction is bypassed.
      if (!avoid && !bypass) expected |= StageBits::Compressor;
    }
    SCOPED_TRACE(bits);
    EXPECT_EQ(expected, sp.GetProcessChain().GetEnableMask());
    EXPECT_EQ(bypass ? CorrectionBypassMask : 0u, sp.GetProcessChain().GetBypassMask());
    EXPECT_EQ(avoid ? -3.0f : 0.0f, sp.GetOutputGain());
  }
}

TEST_F(Fixture, ReportsLevelsPeaksAndClips) {
  // Per channel, left then right: each meter reads its own channel.
  struct Case { float amplitude[2]; float db[2]; };
  for (Case c : {Case{{0.5f, 0.25f}, {-6.0206f, -12.0412f}}, Case{{0.0f, 0.0f}, {-120.0f, -120.0f}},
                 Case{{1e-7f, 0.5f}, {-120.0f, -6.0206f}}}) {
    sp.Reset();
    Settle();  // the output fades in after a reset; the meters read silence meanwhile
    std::vector<float> l(Block, c.amplitude[0]), r(Block, c.amplitude[1]);
    Run(l, r);
    const SMeterLevels m = sp.GetMeterLevels();
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(c.db[i % 2], m.level[i], 1e-3) << c.amplitude[i % 2] << " " << i;
      EXPECT_NEAR(c.db[i % 2], m.peak[i], 1e-3) << c.amplitude[i % 2] << " " << i;
    }
  }
  std::vector<float> l(Block, 1.5f), r(Block, 0.1f);
  Run(l, r);
  for (float x : l) EXPECT_LE(std::fabs(x), 1.0f);  // the limiter holds full scale
  std::vector<float> quiet(Block, 0.1f), quiet2(Block, 0.1f);
  Run(quiet, quiet2);
  SMeterLevels m = sp.GetMeterLevels();
  EXPECT_EQ(1, m.clip[0]);
  EXPECT_EQ(0, m.clip[1]);
  EXPECT_EQ(1, m.clip[2]);  // the output would have clipped
  EXPECT_EQ(0, m.clip[3]);
  sp.ResetInputClip();
  m = sp.GetMeterLevels();
  EXPECT_EQ(0, m.clip[0]);
  EXPECT_EQ(1, m.clip[2]);
  sp.ResetOutputClip();
  EXPECT_EQ(0, sp.GetMeterLevels().clip[2]);
}

TEST_F(Fixture, OutputBelowThresholdFlag) {
  struct Case { float amplitude; bool below; };
  for (Case c : {Case{0.0f, true}, Case{5e-5f, true}, Case{2e-4f, false}}) {
    std::vector<float> l(Block, c.amplitude), r(Block, 0.0f);
    Run(l, r);
    EXPECT_EQ(c.below, sp.IsOutputBelowThreshold()) << c.amplitude;
  }
}

TEST_F(Fixture, LatencyRecordFollowsProfileAndBalance) {
  sp.GetImplementation().SetCorrectionFilters(TestFilters());
  sp.SetCalibrationProfile(OffsetProfile());
  struct Case { bool balance; bool bypass; float leftMs; float rightMs; };
  const float base = 10 * 1000.0f / Rate;
  for (Case c : {Case{false, false, base, base}, Case{true, false, base + 0.5f, base}, Case{true, true, base, base}}) {
    {
      auto scope = sp.OpenScope();
      sp.SetChannelBalance(c.balance);
      sp.SetBypass(c.bypass);
    }
    const SLatencyInfo info = sp.GetLatencyInfo();
    EXPECT_EQ(24u, info.leftDelaySamples);
    EXPECT_EQ(0u, info.rightDelaySamples);
    EXPECT_FLOAT_EQ(0.5f, info.leftDelayMs);
    EXPECT_NEAR(c.leftMs, info.leftTotalMs, 1e-4);
    EXPECT_NEAR(c.rightMs, info.rightTotalMs, 1e-4);
    EXPECT_EQ(static_cast<uint64_t>(c.leftMs * Rate / 1000.0f + 1e-3f), info.leftTotalSamples);
    EXPECT_NEAR(-2.0f, info.leftLevelDb, 1e-4);
    EXPECT_NEAR(0.0f, info.rightLevelDb, 1e-4);
    EXPECT_EQ(10, sp.GetLatency());  // bypass never changes the latency
  }
}

// Each channel's total latency in the record is where an impulse comes out of it, also where the delay in
// milliseconds plus the filters' latency in milliseconds would round to a sample less.
TEST_F(Fixture, LatencyRecordsTotalIsWhereTheImpulseComesOut) {
  struct Case { uint64_t rate; float leftMs; bool bypass; };
  for (Case c : {Case{48000, 0.5f, false}, Case{88200, 300.0f, false}, Case{44100, 12.5f, true}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.leftMs << " ms, bypass " << c.bypass);
    {
      auto scope = sp.OpenScope();
      sp.SetSampleRate(c.rate);
      sp.GetImplementation().SetCorrectionFilters(GainFilters(1.0f));
      sp.SetCalibrationProfile(DelayProfile(c.leftMs, 0.0f));
      sp.SetChannelBalance(true);
      sp.SetBypass(c.bypass);
    }
    const SLatencyInfo info = sp.GetLatencyInfo();
    // Past the fill and the fade-in, then an impulse on both channels.
    const std::size_t start = c.rate / 2 + 2 * c.rate / 100;
    std::vector<float> l(start + c.rate / 2, 0.0f), r(l.size(), 0.0f);
    l[start] = r[start] = 0.5f;
    Run(l, r);
    const auto arrival = [&](const std::vector<float>& x) {
      const auto at = std::find_if(x.begin() + std::ptrdiff_t(start), x.end(), [](float v) { return v != 0.0f; });
      return static_cast<uint64_t>(at - x.begin()) - start;
    };
    EXPECT_EQ(arrival(l), info.leftTotalSamples);
    EXPECT_EQ(arrival(r), info.rightTotalSamples);
  }
}

TEST_F(Fixture, EngineWithoutProfileReportsZeroLatency) {
  const SLatencyInfo info = sp.GetLatencyInfo();
  EXPECT_EQ(0u, info.leftTotalSamples + info.rightTotalSamples + info.leftDelaySamples);
  EXPECT_EQ(0.0f, info.leftTotalMs);
  EXPECT_EQ(0, sp.GetLatency());
}

TEST_F(Fixture, HeadroomIsTheLargestBoostPlusOffsetWhileBalanced) {
  auto filters = TestFilters();
  filters->maxBoostDb[0] = 5.0f;  // left, offset -2
  filters->maxBoostDb[1] = 2.5f;  // right, offset 0
  sp.GetImplementation().SetCorrectionFilters(filters);
  sp.SetCalibrationProfile(OffsetProfile());
  EXPECT_FLOAT_EQ(-5.0f, sp.GetHeadroomLimit());
  sp.SetChannelBalance(true);
  EXPECT_FLOAT_EQ(-3.0f, sp.GetHeadroomLimit());
  sp.SetOutputGain(-1.0f);
  EXPECT_FLOAT_EQ(-1.0f, sp.GetOutputGain());
  sp.SetAvoidClipping(true);  // the commit lowers the stored gain to the limit
  EXPECT_FLOAT_EQ(-3.0f, sp.GetOutputGain());
  sp.SetOutputGain(2.0f);
  EXPECT_FLOAT_EQ(-3.0f, sp.GetOutputGain());
  sp.SetOutputGain(-6.0f);
  EXPECT_FLOAT_EQ(-6.0f, sp.GetOutputGain());
}

TEST_F(Fixture, InvalidSettingsAreRefusedAndChangeNothing) {
  {
    auto scope = sp.OpenScope();
    EXPECT_THROW(scope.Queue(ChannelCountSetting{3}), CException);
    EXPECT_THROW(scope.Queue(SampleRateSetting{0}), CException);
    EXPECT_THROW(scope.Queue(BlockSizeSetting{0}), CException);
    EXPECT_THROW(scope.Queue(OutputGainSetting::FromDecibels(NAN)), CException);
  }
  sp.SetFilterParameters(FirDesignParameters{static_cast<FilterType>(7), 0.0f, 2000});
  EXPECT_EQ(MinPhase, sp.GetImplementation().Queued().filter.type);
  std::vector<float> l(Block, 0.25f), r(Block, 0.25f);
  EXPECT_TRUE(Run(l, r));
}

TEST_F(Fixture, ChannelCountMustMatch) {
  std::vector<float> a(Block, 0.25f);
  float* one[1] = {a.data()};
  EXPECT_FALSE(sp.GetProcessChain().Process(std::span<float* const>(one, 1), Block));
  EXPECT_EQ(0.25f, a[0]);
  float* none[2] = {a.data(), nullptr};
  EXPECT_FALSE(sp.GetProcessChain().Process(std::span<float* const>(none, 2), Block));
  sp.OpenScope().Queue(ChannelCountSetting{1});
  for (uint64_t done = 0; done < Rate / 50; done += Block) {  // past the fade-in of the new layout
    std::fill(a.begin(), a.end(), 0.5f);
    EXPECT_TRUE(sp.GetProcessChain().Process(std::span<float* const>(one, 1), Block));
  }
  EXPECT_EQ(0.5f, a[Block - 1]);
}

// Largest step between neighbouring samples, from sample `from` on.
float LargestStep(const std::vector<float>& v, std::size_t from = 1) {
  float step = 0.0f;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < v.size(); ++i)
    step = std::max(step, std::fabs(v[i] - v[i - 1]));
  return step;
}

// Kernels that delay by `latency` samples at `gain`, `taps` long.
std::shared_ptr<CorrectionFilters> DelayFilters(std::size_t latency, float gain, std::size_t taps) {
  auto f = std::make_shared<CorrectionFilters>();
  for (FirKernel& k : f->kernel) {
    k.taps.assign(taps, 0.0f);
    k.taps[latency] = gain;
    k.latency = latency;
  }
  return f;
}

// Sets up an enabled engine at the test rate and block with DelayFilters.
void StartWithDelayFilters(StreamProcessor& sp, std::size_t latency, float gain, std::size_t taps) {
  auto scope = sp.OpenScope();
  sp.SetSampleRate(Rate);
  sp.SetBlockSize(Block);
  sp.GetImplementation().SetCorrectionFilters(DelayFilters(latency, gain, taps));
  sp.SetEnabled(true);
}

// A continuous 0.5 sine of 53.7 Hz on both channels, played through a chain in calls of `call` frames.
struct SinePlayer {
  static constexpr double Increment = 2.0 * 3.14159265358979 * 53.7 / Rate;
  static constexpr float OwnStep = static_cast<float>(0.5 * Increment);  // the sine's largest step
  double phase = 0.0;
  std::vector<float> left, right;  // everything played so far

  void Play(StreamProcessor& sp, std::size_t frames, std::size_t call) {
    std::vector<float> l(call), r(call);
    for (std::size_t done = 0; done < frames; done += call) {
      const std::size_t n = std::min(call, frames - done);
      for (std::size_t i = 0; i < n; ++i, phase += Increment) l[i] = r[i] = 0.5f * static_cast<float>(std::sin(phase));
      float* ch[2] = {l.data(), r.data()};
      sp.GetProcessChain().Process(std::span<float* const>(ch, 2), n);
      left.insert(left.end(), l.begin(), l.begin() + n);
      right.insert(right.end(), r.begin(), r.begin() + n);
    }
  }
};

TEST_F(Fixture, ChangesRampInsteadOfStepping) {
  sp.SetCalibrationProfile(OffsetProfile());
  struct Case { const char* name; std::function<void()> change; };
  const Case cases[] = {
      {"gain", [&] { sp.SetOutputGain(-20.0f); }},
      {"gain back", [&] { sp.SetOutputGain(0.0f); }},
      {"mono", [&] { sp.SetMonoMix(true); }},
      {"balance", [&] { sp.SetChannelBalance(true); }},
      {"gain while balanced", [&] { sp.SetOutputGain(-10.0f); }},  // ramps, then multiplied in the balance's pass
      {"gain back while balanced", [&] { sp.SetOutputGain(0.0f); }},
      {"bypass", [&] { sp.SetBypass(true); }},
      {"unbypass", [&] { sp.SetBypass(false); }},
      {"disable", [&] { sp.SetEnabled(false); }},
      {"enable", [&] { sp.SetEnabled(true); }},
      {"gain during a ramp", [&] { sp.SetOutputGain(-6.0f); sp.SetOutputGain(3.0f); }},
  };
  for (const Case& c : cases) {
    std::vector<float> l(Rate / 10, 0.5f), r(Rate / 10, -0.25f);
    Run(l, r);  // steady state
    std::fill(l.begin(), l.end(), 0.5f);
    std::fill(r.begin(), r.end(), -0.25f);
    std::vector<float> l1(l.begin(), l.begin() + Block * 3), r1(r.begin(), r.begin() + Block * 3);
    Run(l1, r1);
    c.change();
    Run(l, r, 37);
    l.insert(l.begin(), l1.begin(), l1.end());
    r.insert(r.begin(), r1.begin(), r1.end());
    // A 20 ms ramp over a change of at most 1.0 moves less than 1/900 per sample at 48 kHz,
    // plus the raised cosine's slope of pi/2 for crossfades; a delay crossfade to 24 samples
    // of a constant signal does not move at all.
    EXPECT_LT(LargestStep(l), 0.002f) << c.name;
    EXPECT_LT(LargestStep(r), 0.002f) << c.name;
  }
}

// A caller may skip processing while the enable mask reads 0, and read the bypass mask to show the state:
// each mask keeps telling what runs until the fade to its new value is done.
TEST_F(Fixture, MasksChangeOnlyOnceTheirFadeIsDone) {
  sp.GetImplementation().SetCorrectionFilters(GainFilters(0.5f));
  sp.SetMonoMix(true);
  Settle();
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<bool()> changed;  // the mask shows the change
  };
  const Case cases[] = {
      {"mono off", [&] { sp.SetMonoMix(false); },
       [&] { return (sp.GetProcessChain().GetEnableMask() & StageBits::MonoMix) == 0; }},
      {"bypass", [&] { sp.SetBypass(true); }, [&] { return sp.GetProcessChain().GetBypassMask() != 0; }},
      {"unbypass", [&] { sp.SetBypass(false); }, [&] { return sp.GetProcessChain().GetBypassMask() == 0; }},
      {"disable", [&] { sp.SetEnabled(false); }, [&] { return sp.GetProcessChain().GetEnableMask() == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // Processes, like such a caller, only until the mask shows the change.
    std::size_t processed = 0;
    std::vector<float> l(Block), r(Block);
    while (!c.changed() && processed < Rate) {
      std::fill(l.begin(), l.end(), 0.4f);
      std::fill(r.begin(), r.end(), 0.4f);
      Run(l, r);
      processed += Block;
    }
    EXPECT_TRUE(c.changed());
    EXPECT_GE(processed, Rate / 50) << "the 20 ms fade ran";  // leaving bypass primes the filter first
  }
  // The fade to the dry input ended before the mask read 0.
  std::vector<float> l(Block, 0.4f), r(Block, 0.4f);
  EXPECT_TRUE(Run(l, r));
  EXPECT_EQ(0.4f, l[0]);
}

// In mono, a delay of the channel the layout lacks keeps nothing from settling: the bypass mask follows.
TEST(MonoLayout, BypassSettlesThoughTheAbsentChannelIsDelayed) {
  StreamProcessor sp;
  StartWithDelayFilters(sp, 10, 0.9f, 300);
  {
    auto scope = sp.OpenScope();
    scope.Queue(ChannelCountSetting{1});
    sp.SetCalibrationProfile(DelayProfile(0.0f, 60.0f));
    sp.SetChannelBalance(true);
  }
  std::vector<float> x(Block);
  float* one[1] = {x.data()};
  const auto play = [&](uint64_t frames) {
    for (uint64_t done = 0; done < frames; done += Block) {
      std::fill(x.begin(), x.end(), 0.4f);
      ASSERT_TRUE(sp.GetProcessChain().Process(std::span<float* const>(one, 1), Block));
    }
  };
  play(Rate / 10);  // the mono layout taken and filled
  for (const bool bypass : {true, false, true}) {
    SCOPED_TRACE(testing::Message() << "bypass " << bypass);
    sp.SetBypass(bypass);
    uint64_t played = 0;
    do {
      play(Block);
      played += Block;
    } while (played < Rate && (sp.GetProcessChain().GetBypassMask() != 0) != bypass);
    EXPECT_EQ(bypass, sp.GetProcessChain().GetBypassMask() != 0);
  }
}

// Samples of a signal that was constant before processing that lie clear of both the old and the new value.
std::size_t TransitionLength(const std::vector<float>& v, float from, float to) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [&](float x) {
    return std::fabs(x - from) > 1e-4f && std::fabs(x - to) > 1e-4f;
  }));
}

// Bypass switches crossfade over 20 ms like the other path switches; a new kernel over 10 ms.
TEST_F(Fixture, BypassCrossfadesOverTwentyAndKernelChangesOverTenMilliseconds) {
  sp.GetImplementation().SetCorrectionFilters(GainFilters(0.5f));
  struct Case { const char* name; std::function<void()> change; float from, to; std::size_t frames; };
  const Case cases[] = {
      {"bypass", [&] { sp.SetBypass(true); }, 0.2f, 0.4f, Rate / 50},
      {"unbypass", [&] { sp.SetBypass(false); }, 0.4f, 0.2f, Rate / 50},
      {"kernel", [&] { sp.GetImplementation().SetCorrectionFilters(GainFilters(0.25f)); }, 0.2f, 0.1f, Rate / 100},
  };
  for (const Case& c : cases) {
    std::vector<float> l(Rate / 5, 0.4f), r(Rate / 5, 0.4f);
    Run(l, r);
    ASSERT_NEAR(c.from, l.back(), 1e-6f) << c.name;
    c.change();
    std::fill(l.begin(), l.end(), 0.4f);
    std::fill(r.begin(), r.end(), 0.4f);
    Run(l, r);
    EXPECT_NEAR(c.to, l.back(), 1e-6f) << c.name;
    const std::size_t length = TransitionLength(l, c.from, c.to);
    EXPECT_LE(length, c.frames) << c.name;
    EXPECT_GE(length, c.frames * 9 / 10) << c.name;
  }
}

// While the chain is off no call runs the stages; changes made then must still reach the audio once it is on.
TEST_F(Fixture, ChangesWhileOffReachTheAudioOnceEnabled) {
  struct Case { const char* name; std::function<void()> whileOff; float gain; };
  const Case cases[] = {
      {"bypass", [&] { sp.SetEnabled(false); Settle(); sp.SetBypass(true); }, 1.0f},
      // The new kernel is still priming when the fade-out ends.
      {"kernel while fading out", [&] {
         auto scope = sp.OpenScope();
         sp.SetEnabled(false);
         sp.GetImplementation().SetCorrectionFilters(GainFilters(0.25f));
       }, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto scope = sp.OpenScope();
      sp.SetEnabled(true);
      sp.SetBypass(false);
      sp.SetOutputGain(0.0f);
      sp.GetImplementation().SetCorrectionFilters(GainFilters(0.5f));
    }
    Settle();
    c.whileOff();
    Settle();
    sp.SetEnabled(true);
    Settle();
    std::vector<float> l = UniformNoise(4096, 23, 0.1f), r = UniformNoise(4096, 24, 0.1f);
    std::vector<float> l0 = l, r0 = r;
    Run(l, r, 50);
    for (std::size_t i = 10; i < l.size(); ++i) ASSERT_NEAR(c.gain * l0[i - 10], l[i], 1e-6f) << i;
    // Later changes go on reaching the audio, and the limiter runs.
    sp.SetOutputGain(20.0f * std::log10(2.0f));
    Settle();
    l = l0;
    r = r0;
    Run(l, r, 50);
    for (std::size_t i = 10; i < l.size(); ++i) ASSERT_NEAR(2.0f * c.gain * l0[i - 10], l[i], 1e-6f) << i;
    std::vector<float> loud(Block * 4, 1.5f), loud2(Block * 4, 1.5f);
    Run(loud, loud2);
    for (float x : loud) ASSERT_LE(std::fabs(x), 1.0f);
  }
}

// Enabling again starts from cleared state: the filter history, the delay line and the dynamics stages
// hold nothing from before the disable. The kernel reaches further back than the fade-out.
TEST_F(Fixture, ReEnablingNeverReplaysAudioFromBeforeTheDisable) {
  auto filters = std::make_shared<CorrectionFilters>();
  for (FirKernel& k : filters->kernel) {
    k.taps.assign(4000, 0.0f);
    k.taps[2000] = 0.9f;
    k.latency = 2000;
  }
  filters->maxBoostDb[0] = filters->maxBoostDb[1] = 3.0f;
  {
    auto scope = sp.OpenScope();
    sp.GetImplementation().SetCorrectionFilters(filters);
    sp.SetCalibrationProfile(OffsetProfile());
    sp.SetChannelBalance(true);
  }
  ASSERT_EQ(AllStages & ~StageBits::MonoMix, sp.GetProcessChain().GetEnableMask());
  std::vector<float> l(Rate, 0.5f), r(Rate, 0.5f);
  Run(l, r);
  sp.SetEnabled(false);
  std::vector<float> silence(Rate / 10, 0.0f), silence2(Rate / 10, 0.0f);
  Run(silence, silence2);  // fades out to the untouched input
  std::fill(silence.begin(), silence.end(), 0.0f);
  std::fill(silence2.begin(), silence2.end(), 0.0f);
  Run(silence, silence2);
  sp.SetEnabled(true);
  Run(silence, silence2, 37);
  for (std::size_t i = 0; i < silence.size(); ++i) {
    ASSERT_EQ(0.0f, silence[i]) << i;
    ASSERT_EQ(0.0f, silence2[i]) << i;
  }
}

// Setting the same target again queues nothing, so nothing is redesigned.
TEST_F(Fixture, UnchangedTargetIsNotQueued) {
  const AFResponse target = AFResponse::FromPoints({20, 200, 2000, 20000}, {4, 1, 0, -3});
  const AFResponse other = AFResponse::FromPoints({20, 200, 2000, 20000}, {4, 1, 0, -2});
  sp.SetCalibrationProfile(MeasuredProfile());
  struct Case { const char* name; std::function<void(const AFResponse&)> set; };
  const Case cases[] = {
      {"left", [&](const AFResponse& t) { sp.SetLeftTargetCurve(t); }},
      {"right", [&](const AFResponse& t) { sp.SetRightTargetCurve(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(target);
    const auto design = sp.GetImplementation().GetDesign();
    c.set(target);
    EXPECT_EQ(design, sp.GetImplementation().GetDesign());
    c.set(other);
    EXPECT_NE(design, sp.GetImplementation().GetDesign());
  }
}

TEST_F(Fixture, SoftResetOfANewProfileFadesOutAndIn) {
  std::vector<float> l(Rate / 10, 0.5f), r(Rate / 10, 0.5f);
  Run(l, r);
  sp.SetCalibrationProfile(OffsetProfile());
  std::fill(l.begin(), l.end(), 0.5f);
  std::fill(r.begin(), r.end(), 0.5f);
  Run(l, r);
  EXPECT_LT(LargestStep(l), 0.5f / 480 * 1.01f);
  EXPECT_LT(*std::min_element(l.begin(), l.end()), 0.01f);  // reached silence
  EXPECT_EQ(0.5f, l.back());
}

// Kernels of another length that the convolvers can hold crossfade like kernels of the same length.
TEST_F(Fixture, KernelOfAnotherLengthWithinCapacityCrossfades) {
  struct Case { const char* name; std::size_t before, after; };  // taps; 0: no filter
  const Case cases[] = {
      {"300 -> 400", 300, 400}, {"2187 -> 3375", 2187, 3375}, {"none -> 2187", 0, 2187}, {"2187 -> none", 2187, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp.GetImplementation().SetCorrectionFilters(c.before ? DelayFilters(100, 0.9f, c.before) : nullptr);
    SinePlayer sine;
    sine.Play(sp, Rate / 2 + 17, Block);
    const std::size_t change = sine.left.size();
    sp.GetImplementation().SetCorrectionFilters(c.after ? DelayFilters(100, 0.5f, c.after) : nullptr);
    sine.Play(sp, Rate / 10, Block);
    EXPECT_LT(LargestStep(sine.left, change), 1.5f * SinePlayer::OwnStep);
  }
}

// A cleared chain outputs nothing until its filter latency and longest delay have passed. The fade-in
// after enabling or a soft reset waits for that, and a soft reset clears between sections, so even blocks
// longer than the fade never fade in over samples of the old state.
TEST(ClearedChain, FadesInOnlyOnceItHasFilled) {
  struct Case { const char* name; bool softReset; std::size_t kernelLatency; float delayMs; uint64_t block; };
  const Case cases[] = {
      {"enable, kernel latency 2000", false, 2000, 0.0f, 64},
      {"enable, 30 ms delay", false, 0, 30.0f, 64},
      {"soft reset, kernel latency 2000", true, 2000, 0.0f, 64},
      {"soft reset, 30 ms delay", true, 0, 30.0f, 64},
      {"soft reset, block 2048", true, 10, 0.0f, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CFirConfigurator profile = DelayProfile(c.delayMs, 0.0f);
    StreamProcessor sp;
    {
      auto scope = sp.OpenScope();
      sp.SetSampleRate(Rate);
      sp.SetBlockSize(c.block);
      if (c.kernelLatency) sp.GetImplementation().SetCorrectionFilters(DelayFilters(c.kernelLatency, 0.999f, 2 * c.kernelLatency + 300));
      sp.SetCalibrationProfile(profile);
      sp.SetChannelBalance(c.delayMs > 0.0f);
      sp.SetEnabled(c.softReset);
    }
    SinePlayer sine;
    sine.Play(sp, Rate / 2 + 17, c.block);
    const std::size_t change = sine.left.size();
    if (c.softReset) {
      sp.SetCalibrationProfile(profile);  // loaded again
    } else {
      sp.SetEnabled(true);
    }
    sine.Play(sp, Rate / 2, c.block);
    EXPECT_LT(LargestStep(sine.left, change), 1.5f * SinePlayer::OwnStep);
  }
}

// A kernel longer than the convolvers hold brings a new runtime: the output fades out, the runtime is
// swapped and the output fades in once the new one has filled. A hard reset (reset, block size, sample
// rate, a processing failure) starts from silence at once, as a cleared chain, and fades in once it has
// filled. Nothing steps, and the output comes back, whether the calls are the block, shorter or longer.
TEST(NewRuntime, ChangesFadeInsteadOfStepping) {
  struct Case {
    const char* name;
    std::function<void(StreamProcessor&)> change;
    bool cleared;  // the first sample after the change is the cleared chain's silence
  };
  const Case cases[] = {
      {"kernel beyond the capacity",
       [](StreamProcessor& sp) { sp.GetImplementation().SetCorrectionFilters(DelayFilters(2000, 0.5f, 8000)); }, false},
      {"reset", [](StreamProcessor& sp) { sp.Reset(); }, true},
      {"block size", [](StreamProcessor& sp) { sp.SetBlockSize(2 * Block); }, true},
      {"sample rate", [](StreamProcessor& sp) { sp.SetSampleRate(44100); }, true},
      {"processing failure",
       [](StreamProcessor& sp) {
         std::vector<float> l(Block, std::nanf("")), r(Block, 0.0f);
         float* ch[2] = {l.data(), r.data()};
         EXPECT_FALSE(sp.GetProcessChain().Process(std::span<float* const>(ch, 2), Block));
       },
       true},
  };
  for (const std::size_t call : {Block, std::size_t{37}, 8 * Block}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", calls of " << call);
      StreamProcessor sp;
      StartWithDelayFilters(sp, 2000, 0.9f, 4000);
      SinePlayer sine;
      sine.Play(sp, Rate / 2 + 17, call);
      const std::size_t change = sine.left.size();
      c.change(sp);
      sine.Play(sp, Rate / 2, call);
      EXPECT_LT(LargestStep(sine.left, change + (c.cleared ? 1 : 0)), 1.5f * SinePlayer::OwnStep);
      const auto last = sine.left.end() - Rate / 50;
      EXPECT_GT(*std::max_element(last, sine.left.end()), 0.2f) << "the output came back";
    }
  }
}

// A config that replaces one the audio thread has not taken is swapped in at once, so that a call made
// meanwhile takes the replaced one: the hard reset it brought fades in from that call, never from a later one.
TEST_F(Fixture, ACallWhileAConfigIsReplacedTakesTheOneReplaced) {
  Settle();
  ProcessChain& chain = sp.GetProcessChain();
  std::vector<float> during(Block, 0.5f), duringRight(Block, 0.5f);
  int calls = 0;
  chain.SetReplacingHook([&] {
    ++calls;
    Run(during, duringRight);
  });
  sp.Reset();
  sp.SetCorrectionAmount(0.5f);  // replaces the reset's config
  chain.SetReplacingHook(nullptr);
  ASSERT_EQ(1, calls);
  // The fade-in from silence over 10 ms started in that call and goes on in the next.
  const float step = 0.5f / static_cast<float>(Rate / 100);
  EXPECT_NEAR(step, during[0], 1e-6f);
  EXPECT_NEAR(Block * step, during[Block - 1], 1e-5f);
  std::vector<float> after(Block, 0.5f), afterRight(Block, 0.5f);
  Run(after, afterRight);
  EXPECT_NEAR((Block + 1) * step, after[0], 1e-5f);
}

// A hard reset does not wait for a kernel crossfade: the chain starts from silence at the next call and
// fades in once it has filled, never playing on the old state first.
TEST_F(Fixture, AResetDuringAKernelCrossfadeStartsFromSilenceAtTheNextCall) {
  sp.GetImplementation().SetCorrectionFilters(GainFilters(0.5f));
  Settle();
  sp.GetImplementation().SetCorrectionFilters(GainFilters(0.25f));
  std::vector<float> l(7 * Block, 0.4f), r(7 * Block, 0.4f);
  Run(l, r);  // 448 of the 480 frames of the crossfade
  ASSERT_GT(l.back(), 0.11f) << "still crossfading";
  sp.Reset();
  l.assign(Rate / 20, 0.4f);
  r.assign(Rate / 20, 0.4f);
  Run(l, r);
  // Silent while the cleared filter fills (its latency of 10), then a fade from silence to the new kernel.
  EXPECT_EQ(0.0f, *std::max_element(l.begin(), l.begin() + 10));
  for (std::size_t i = 1; i < l.size(); ++i) {
    ASSERT_GE(l[i], l[i - 1]) << i;
    ASSERT_LE(l[i] - l[i - 1], 0.1f / 480 * 1.01f) << i;
  }
  EXPECT_NEAR(0.1f, l.back(), 1e-6f);
}

// A hard reset the audio thread requests starts the chain from silence at its next call, whatever the chain
// is doing, exactly as a published one: a config that waits is taken with it at once. A new runtime waiting for
// the current one to fade out is taken at once too, where a published reset would wait for the fade-out.
TEST(RequestedHardReset, StartsFromSilenceAtTheNextCallAsAPublishedOne) {
  struct Case {
    const char* name;
    std::function<void(StreamProcessor&, SinePlayer&)> before;
    bool asPublished;  // the output equals that of a published reset
    bool running;      // the chain is heard: it fades in from silence, else from the dry input
    float level;       // of the output once faded in: the latest kernels' gain (0.9 before) on the 0.5 sine
  };
  auto newKernels = [](std::size_t taps) {
    return [taps](StreamProcessor& sp, SinePlayer& sine) {
      sp.GetImplementation().SetCorrectionFilters(DelayFilters(10, 0.5f, taps));
      sine.Play(sp, 7 * Block, Block);  // priming and most of the crossfade, or the start of the fade-out
    };
  };
  const Case cases[] = {
      {"a steady chain", [](StreamProcessor&, SinePlayer&) {}, true, true, 0.45f},
      {"a kernel crossfade", newKernels(300), true, true, 0.25f},
      {"a change waiting on a kernel crossfade",
       [&](StreamProcessor& sp, SinePlayer& sine) {
         newKernels(300)(sp, sine);
         sp.SetOutputGain(-6.0f);
       },
       true, true, 0.25f * std::pow(10.0f, -6.0f / 20.0f)},
      {"a disabled chain",
       [](StreamProcessor& sp, SinePlayer& sine) {
         sp.SetEnabled(false);
         sine.Play(sp, Rate / 10, Block);
       },
       true, false, 0.5f},
      {"a new runtime waiting for the fade-out", newKernels(8000), false, true, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SinePlayer played[2];  // published, requested
    for (int requested = 0; requested < 2; ++requested) {
      StreamProcessor sp;
      StartWithDelayFilters(sp, 10, 0.9f, 300);
      SinePlayer& sine = played[requested];
      sine.Play(sp, Rate / 2 + 17, Block);
      c.before(sp, sine);
      if (requested) {
        sp.GetProcessChain().RequestHardReset();
      } else {
        sp.Reset();
      }
      const std::size_t from = sine.left.size();
      sine.Play(sp, Rate / 2, Block);
      if (!requested) continue;
      if (c.running) {
        EXPECT_EQ(0.0f, *std::max_element(sine.left.begin() + from, sine.left.begin() + from + 10))
            << "silent from the next call while the cleared filter fills";
      }
      EXPECT_LT(LargestStep(sine.left, from + 1), 1.5f * SinePlayer::OwnStep);
      EXPECT_NEAR(c.level, *std::max_element(sine.left.end() - Rate / 50, sine.left.end()), 0.002f);
    }
    if (c.asPublished) {
      EXPECT_EQ(played[0].left, played[1].left);
      EXPECT_EQ(played[0].right, played[1].right);
    }
  }
}

// Out of bypass soon after a hard reset, the later channel's delay grows beyond what the cleared chain has
// heard: that channel keeps sounding at the shorter delay until it can crossfade into the longer one.
TEST(RequestedHardReset, OutOfBypassSoonAfterKeepsTheLaterChannelSounding) {
  for (const std::size_t latency : {10, 2000}) {
    SCOPED_TRACE(testing::Message() << "kernel latency " << latency);
    StreamProcessor sp;
    StartWithDelayFilters(sp, latency, 0.9f, 2 * latency + 300);
    {
      auto scope = sp.OpenScope();
      sp.SetCalibrationProfile(DelayProfile(0.0f, 60.0f));
      sp.SetChannelBalance(true);
      sp.SetBypass(true);
    }
    SinePlayer sine;
    sine.Play(sp, Rate / 2, Block);
    sp.GetProcessChain().RequestHardReset();
    const std::size_t reset = sine.right.size();
    sine.Play(sp, 16 * Block, Block);
    sp.SetBypass(false);
    sine.Play(sp, Rate / 2, Block);
    // From the end of the reset's fade-in on, every 20 ms holds most of the sine.
    constexpr std::size_t window = Rate / 50;
    for (std::size_t from = reset + latency + Rate / 100; from + window <= sine.right.size(); from += window / 4) {
      const auto [low, high] = std::minmax_element(sine.right.begin() + std::ptrdiff_t(from),
                                                   sine.right.begin() + std::ptrdiff_t(from + window));
      ASSERT_GT(*high - *low, 0.4f) << "from sample " << from - reset << " after the reset";
    }
    EXPECT_LT(LargestStep(sine.right, reset + 1), 1.5f * SinePlayer::OwnStep);
    // And it does not wait longer than its history needs: by the end it plays 60 ms after the left channel.
    const std::size_t later = Rate * 60 / 1000;
    for (std::size_t i = sine.right.size() - Rate / 50; i < sine.right.size(); ++i)
      ASSERT_NEAR(sine.left[i - later], sine.right[i], 1e-4f) << "sample " << i - reset << " after the reset";
  }
}

// The audio engine queues the channel count on every device configuration; the layout it already has,
// queued again, must not disturb the audio.
TEST(UnchangedLayout, QueuedAgainLeavesTheOutputUntouched) {
  const Setting settings[] = {ChannelCountSetting{2}, SampleRateSetting{Rate}, BlockSizeSetting{Block}};
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.index());
    SinePlayer played[2];  // without and with the setting queued
    for (int queued = 0; queued < 2; ++queued) {
      StreamProcessor sp;
      StartWithDelayFilters(sp, 240, 0.999f, 4000);
      played[queued].Play(sp, Rate / 2 + 17, Block);
      if (queued) sp.OpenScope().Queue(setting);
      played[queued].Play(sp, Rate / 10, Block);
    }
    EXPECT_EQ(played[0].left, played[1].left);
    EXPECT_EQ(played[0].right, played[1].right);
  }
}

// Nothing is metered while the chain is off: the meters fall to the floor at once and keep their clip
// flags, and they meter again once the chain is on.
TEST_F(Fixture, MetersFallToTheFloorWhileOff) {
  std::vector<float> l(Block * 4, 1.5f), r(Block * 4, 0.5f);
  Run(l, r);
  sp.SetEnabled(false);
  Settle();  // fades out, then the chain is silent
  std::fill(l.begin(), l.end(), 0.5f);
  std::fill(r.begin(), r.end(), 0.5f);
  Run(l, r);
  SMeterLevels m = sp.GetMeterLevels();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(-120.0f, m.level[i]) << i;
    EXPECT_EQ(-120.0f, m.peak[i]) << i;
  }
  EXPECT_EQ(1, m.clip[0]);
  EXPECT_EQ(0, m.clip[1]);
  EXPECT_EQ(1, m.clip[2]);
  EXPECT_EQ(0, m.clip[3]);
  sp.SetEnabled(true);
  Run(l, r);
  m = sp.GetMeterLevels();
  EXPECT_NEAR(-6.0206f, m.level[0], 1e-3);
  EXPECT_NEAR(-6.0206f, m.level[1], 1e-3);
}

TEST_F(Fixture, AStageFailureSilencesTheCallAndIsLoggedLater) {
  std::vector<float> l = UniformNoise(Block * 2, 9, 0.5f), r = UniformNoise(Block * 2, 10, 0.5f);
  r[70] = std::nanf("");
  EXPECT_FALSE(Run(l, r, Block * 2));
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_EQ(0.0f, l[i]);
    ASSERT_EQ(0.0f, r[i]);
  }
  // The next calls fade in from the silenced call's silence.
  std::vector<float> l2(Rate / 50, 0.25f), r2(Rate / 50, 0.25f);
  EXPECT_TRUE(Run(l2, r2));
  EXPECT_LT(l2[0], 0.001f);
  EXPECT_LT(LargestStep(l2), 0.25f / 400);
  EXPECT_EQ(0.25f, l2.back());
  g_Logger.level = LogLevel::Error;
  sp.GetLatency();  // any control call logs the count
  std::ifstream log(g_Logger.GetLogFilePath());
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("Correction chain silenced 1 blocks after a processing failure"));
}

TEST_F(Fixture, ScopeHeldOnOneThreadNeverBlocksProcessing) {
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread audio([&] {
    std::vector<float> l(Block, 0.1f), r(Block, 0.1f);
    float* ch[2] = {l.data(), r.data()};
    while (!stop) {
      sp.GetProcessChain().Process(std::span<float* const>(ch, 2), Block);
      ++calls;
    }
  });
  {
    auto scope = sp.OpenScope();
    sp.SetOutputGain(-3.0f);
    const int before = calls.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load() < before + 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GE(calls.load(), before + 100);
    sp.GetMeterLevels();  // meters are read without waiting for the scope
  }
  // Commits go on while the audio thread processes.
  for (int i = 0; i < 50; ++i) sp.SetOutputGain(i % 2 ? -1.0f : -2.0f);
  stop = true;
  audio.join();
  EXPECT_FLOAT_EQ(-1.0f, sp.GetOutputGain());
}

TEST_F(Fixture, ProcessNeverAllocatesAcrossEveryKindOfCommit) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> size(1, 1000);
  std::vector<float> l(1000), r(1000);
  const std::function<void(int)> commits[] = {
      [&](int i) { sp.SetOutputGain(i % 2 ? -3.0f : 0.0f); },
      [&](int i) { sp.SetBypass(i % 2); },
      [&](int i) { sp.SetMonoMix(i % 2); },
      [&](int i) { sp.SetChannelBalance(i % 2); },
      [&](int i) { sp.GetImplementation().SetCorrectionFilters(TestFilters(200 + i % 50, 1.0f)); },
      [&](int) { sp.SetCalibrationProfile(OffsetProfile()); },
      [&](int i) { sp.SetSampleRate(i % 2 ? 44100 : 48000); },
      [&](int) { sp.Reset(); },
      [&](int) { sp.GetProcessChain().RequestHardReset(); },
      [&](int i) { sp.SetEnabled(i % 2); },  // the commits that follow meet an enabled or a silent chain
  };
  std::size_t allocations = 0;
  for (int i = 0; i < 10000; ++i) {
    if (i % 25 == 0) commits[(i / 25) % std::size(commits)](i / 25);
    const std::size_t n = size(rng);
    for (std::size_t k = 0; k < n; ++k) l[k] = r[k] = 0.3f * std::sin(0.01f * static_cast<float>(k + i));
    float* ch[2] = {l.data(), r.data()};
    Testing::AllocationCounter counter;
    sp.GetProcessChain().Process(std::span<float* const>(ch, 2), n);
    allocations += counter.Count();
  }
  EXPECT_EQ(0u, allocations);
}

// A reset's config replaced twice before the audio thread takes any, or taken while the first replacement is
// handed over and then replaced: the next call fades in from silence, the reset neither lost nor repeated.
TEST_F(Fixture, AResetSurvivesReplacementsInARow) {
  for (const bool takenDuring : {false, true}) {
    SCOPED_TRACE(takenDuring ? "taken during the first replacement" : "none taken");
    std::vector<float> l(Rate / 10, 0.5f), r(Rate / 10, 0.5f);
    Run(l, r);
    ASSERT_EQ(0.5f, l.back());
    ProcessChain& chain = sp.GetProcessChain();
    std::vector<float> during(Block, 0.5f), duringRight(Block, 0.5f);
    int replacements = 0;
    chain.SetReplacingHook([&] {
      if (++replacements == 1 && takenDuring) Run(during, duringRight);
    });
    sp.Reset();
    sp.SetCorrectionAmount(0.5f);
    sp.SetCorrectionAmount(0.75f);
    chain.SetReplacingHook(nullptr);
    ASSERT_EQ(2, replacements);
    std::vector<float> after(Block, 0.5f), afterRight(Block, 0.5f);
    Run(after, afterRight);
    const float step = 0.5f / static_cast<float>(Rate / 100);
    const std::size_t faded = takenDuring ? Block : 0;  // samples of the fade-in before `after`
    EXPECT_NEAR((faded + 1) * step, after[0], 1e-5f);
    EXPECT_NEAR((faded + Block) * step, after[Block - 1], 1e-5f);
  }
}

// A new runtime (another block size, a kernel beyond the capacity) followed at once by a change that keeps
// the layout ends where both changes in one config end, whether the audio thread took the first config
// while the second was being handed over or not: the runtime is neither lost, nor leaked, nor freed twice.
TEST(NewRuntime, ReplacedBeforeItIsTakenEndsAsOneConfigWould) {
  struct Case {
    const char* name;
    std::function<void(StreamProcessor&)> layout;
  };
  const Case cases[] = {
      {"block size", [](StreamProcessor& sp) { sp.SetBlockSize(2 * Block); }},
      {"kernel beyond the capacity",
       [](StreamProcessor& sp) { sp.GetImplementation().SetCorrectionFilters(DelayFilters(2000, 0.5f, 8000)); }},
  };
  for (const Case& c : cases) {
    for (const bool takenDuring : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (takenDuring ? ", taken during the hand-over" : ""));
      SinePlayer played[2];  // both changes in one config, then one after the other
      for (int apart = 0; apart < 2; ++apart) {
        StreamProcessor sp;
        StartWithDelayFilters(sp, 2000, 0.9f, 4000);
        SinePlayer& sine = played[apart];
        sine.Play(sp, Rate / 2 + 17, Block);
        if (apart) {
          int calls = 0;
          sp.GetProcessChain().SetReplacingHook([&] {
            ++calls;
            if (takenDuring) sine.Play(sp, Block, Block);
          });
          c.layout(sp);
          sp.SetCorrectionAmount(0.5f);
          sp.GetProcessChain().SetReplacingHook(nullptr);
          ASSERT_EQ(1, calls);
          if (!takenDuring) sine.Play(sp, Block, Block);
        } else {
          {
            auto scope = sp.OpenScope();
            c.layout(sp);
            sp.SetCorrectionAmount(0.5f);
          }
          sine.Play(sp, Block, Block);
        }
        sine.Play(sp, Rate, Block);
      }
      const std::size_t from = played[0].left.size() - Rate / 4;
      EXPECT_GT(*std::max_element(played[1].left.begin() + from, played[1].left.end()), 0.1f) << "the output came back";
      for (std::size_t i = from; i < played[0].left.size(); ++i) {
        ASSERT_NEAR(played[0].left[i], played[1].left[i], 1e-6f) << i;
        ASSERT_NEAR(played[0].right[i], played[1].right[i], 1e-6f) << i;
      }
    }
  }
}

// Configs of new layouts and of the same one published while the audio thread runs without pause, many
// replacing one it has not taken: the chain ends on the last of them, as one set up with it alone.
TEST(NewRuntime, ConfigsPublishedWhileTheAudioThreadRunsEndOnTheLast) {
  const std::function<void(StreamProcessor&, int)> commits[] = {
      [](StreamProcessor& sp, int i) { sp.SetBlockSize(i % 2 ? 2 * Block : Block); },
      [](StreamProcessor& sp, int i) { sp.SetCorrectionAmount(i % 2 ? 0.5f : 1.0f); },
      [](StreamProcessor& sp, int i) {
        sp.GetImplementation().SetCorrectionFilters(DelayFilters(2000, 0.5f, i % 2 ? 8000 : 4000));
      },
      [](StreamProcessor& sp, int) { sp.Reset(); },
      [](StreamProcessor& sp, int i) { sp.SetSampleRate(i % 2 ? 44100 : Rate); },
  };
  StreamProcessor raced;
  StartWithDelayFilters(raced, 2000, 0.9f, 4000);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    SinePlayer sine;
    while (!stop) {
      sine.Play(raced, Block, 37);
      sine.left.clear();
      sine.right.clear();
    }
  });
  for (int i = 0; i < 200; ++i) commits[i % std::size(commits)](raced, i / int{std::size(commits)});
  stop = true;
  audio.join();

  StreamProcessor alone;
  StartWithDelayFilters(alone, 2000, 0.9f, 4000);
  for (int i = 200 - int{std::size(commits)}; i < 200; ++i) commits[i % std::size(commits)](alone, i / int{std::size(commits)});
  SinePlayer played[2];
  StreamProcessor* processors[2] = {&raced, &alone};
  for (int p = 0; p < 2; ++p) {
    processors[p]->Reset();
    played[p].Play(*processors[p], Rate, Block);
  }
  const std::size_t from = Rate - Rate / 4;
  EXPECT_GT(*std::max_element(played[0].left.begin() + from, played[0].left.end()), 0.1f) << "the output came back";
  for (std::size_t i = from; i < Rate; ++i) {
    ASSERT_NEAR(played[1].left[i], played[0].left[i], 1e-6f) << i;
    ASSERT_NEAR(played[1].right[i], played[0].right[i], 1e-6f) << i;
  }
}

// A hard reset that a config replaces, or that comes with kernels of its own, while a kernel crossfade runs:
// the next call still starts from silence, and the chain then fades in on the latest kernels alone.
TEST_F(Fixture, AResetDuringAKernelCrossfadeSurvivesAReplacementAndNewKernels) {
  struct Case {
    const char* name;
    std::function<void()> reset;
    float gain;        // the kernel the chain ends on
    int replacements;  // of a config the audio thread had not taken
  };
  const Case cases[] = {
      {"reset, then a change replacing it",
       [&] {
         sp.Reset();
         sp.SetOutputGain(-6.0f);
         sp.SetOutputGain(0.0f);
       },
       0.25f, 2},
      {"reset with new kernels",
       [&] {
         auto scope = sp.OpenScope();
         sp.GetImplementation().SetCorrectionFilters(GainFilters(0.125f));
         sp.Reset();
       },
       0.125f, 0},
      {"new kernels, then a reset replacing them",
       [&] {
         sp.GetImplementation().SetCorrectionFilters(GainFilters(0.125f));
         sp.Reset();
       },
       0.125f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp.GetImplementation().SetCorrectionFilters(GainFilters(0.5f));
    Settle();
    sp.GetImplementation().SetCorrectionFilters(GainFilters(0.25f));
    std::vector<float> l(7 * Block, 0.4f), r(7 * Block, 0.4f);
    Run(l, r);
    ASSERT_GT(l.back(), 0.11f) << "still crossfading";
    int replacements = 0;
    sp.GetProcessChain().SetReplacingHook([&] { ++replacements; });
    c.reset();
    sp.GetProcessChain().SetReplacingHook(nullptr);
    EXPECT_EQ(c.replacements, replacements);
    l.assign(Rate / 20, 0.4f);
    r.assign(Rate / 20, 0.4f);
    Run(l, r);
    EXPECT_EQ(0.0f, *std::max_element(l.begin(), l.begin() + 10));  // the filter's latency
    EXPECT_NEAR(0.4f * c.gain, l.back(), 1e-6f);
    // The kernels the crossfade left are no longer read: another change crossfades from the latest.
    sp.GetImplementation().SetCorrectionFilters(GainFilters(0.5f));
    l.assign(Rate / 20, 0.4f);
    r.assign(Rate / 20, 0.4f);
    Run(l, r);
    EXPECT_NEAR(0.4f * c.gain, l.front(), 1e-4f);
    EXPECT_NEAR(0.2f, l.back(), 1e-6f);
  }
}

}  // namespace
}  // namespace Kestrune::DSP
