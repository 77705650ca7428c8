#include "core/dsp/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/dsp/balancestage.h"
#include "core/dsp/outputgain.h"
#include "core/dsp/tests/samplesequal.h"

namespace Kestrune::DSP::Processor {
namespace {

TEST(CompressorTest, StaticCurve) {
  struct Case {
    float levelDb, gainDb;
  };
  // Threshold -1 dBFS, ratio 4, knee 2 dB: no gain below -2, a quadratic knee to -0.75 dB at 0 dBFS,
  // then 3 dB down for every 4 over the threshold.
  for (const Case& c : {Case{-20.0f, 0.0f}, Case{-2.0f, 0.0f}, Case{-1.0f, -0.1875f}, Case{0.0f, -0.75f},
                        Case{3.0f, -3.0f}, Case{11.0f, -9.0f}}) {
    EXPECT_NEAR(c.gainDb, Compressor::GainDb(c.levelDb), 1e-5f) << c.levelDb;
  }
}

// The linear gain follows the curve in dB from below the knee to 30 dB over full scale.
TEST(CompressorTest, LinearGainFollowsTheCurve) {
  float deviation = 0.0f;
  for (int step = 0; step <= 40000; ++step) {
    const float levelDb = -10.0f + 0.001f * static_cast<float>(step);
    const float gain = Compressor::Gain(std::pow(10.0f, levelDb / 20.0f));
    deviation = std::max(deviation, std::fabs(20.0f * std::log10(gain) - Compressor::GainDb(levelDb)));
  }
  EXPECT_LT(deviation, 0.001f);
  EXPECT_EQ(1.0f, Compressor::Gain(0.0f));
  EXPECT_EQ(1.0f, Compressor::Gain(0.79f));
}

// A steady level settles at the curve's gain, taken from the louder channel and applied to both.
TEST(CompressorTest, SteadyLevelSettlesOnTheCurveForBothChannels) {
  Compressor compressor(48000);
  compressor.Configure(true, 0);
  std::vector<float> left(4800), right(4800);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = (i % 2) ? 1.5f : -1.5f;
    right[i] = 0.25f;
  }
  float* channels[2] = {left.data(), right.data()};
  compressor.Process(channels, 2, static_cast<uint32_t>(left.size()));
  const float gain = std::pow(10.0f, Compressor::GainDb(20.0f * std::log10(1.5f)) / 20.0f);
  EXPECT_NEAR(1.5f * gain, std::fabs(left.back()), 1e-5f);
  EXPECT_NEAR(0.25f * gain, right.back(), 1e-5f);
}

// Calls of any size, with the stage fading in, give what the detector and the curve give sample by
// sample: a peak detector that attacks (1 ms) when the louder channel is above its level and releases
// (100 ms) otherwise, and the gain mixed in with the fade's raised-cosine weight.
TEST(CompressorTest, CallsOfAnySizeFollowTheDetectorSampleBySample) {
  constexpr uint64_t rate = 48000;
  constexpr uint32_t fade = 960;
  std::vector<float> left(12000), right(12000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    const float level = (i / 1500) % 2 ? 1.6f : 0.3f;
    left[i] = level * std::sin(0.01f * static_cast<float>(i));
    right[i] = 0.5f * level * std::cos(0.023f * static_cast<float>(i));
  }
  std::vector<float> expectLeft = left, expectRight = right;
  const float attack = std::exp(-1.0f / (0.001f * rate)), release = std::exp(-1.0f / (0.1f * rate));
  float envelope = 0.0f;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const float peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
    envelope = peak + (peak > envelope ? attack : release) * (envelope - peak);
    const float w = Ramp::Weight(std::min(1.0f, static_cast<float>(i + 1) / fade));
    const float applied = 1.0f + w * (Compressor::Gain(envelope) - 1.0f);
    expectLeft[i] *= applied;
    expectRight[i] *= applied;
  }

  Compressor compressor(rate);
  compressor.Configure(true, fade);
  uint32_t sizes[] = {1, 17, 64, 65, 300, 5};
  for (std::size_t done = 0, call = 0; done < left.size(); ++call) {
    const auto frames = std::min<uint32_t>(sizes[call % 6], static_cast<uint32_t>(left.size() - done));
    float* channels[2] = {left.data() + done, right.data() + done};
    compressor.Process(channels, 2, frames);
    done += frames;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_NEAR(expectLeft[i], left[i], 1e-5f) << i;
    ASSERT_NEAR(expectRight[i], right[i], 1e-5f) << i;
  }
}

// Fully in, each sample takes the curve's gain for the detector's level as it is, also for a reduction
// deeper than 6 dB, where mixing it in with a weight of 1 would round it.
TEST(CompressorTest, FullyInTakesTheCurvesGainAsItIs) {
  constexpr uint64_t rate = 48000;
  std::vector<float> left(4000), right(4000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = 4.0f * std::sin(0.01f * static_cast<float>(i));
    right[i] = 0.5f * left[i];
  }
  const auto attack = static_cast<float>(std::exp(-1.0 / (0.001 * rate)));
  const auto release = static_cast<float>(std::exp(-1.0 / (0.1 * rate)));
  std::vector<float> expectLeft = left, expectRight = right;
  float envelope = 0.0f;
  std::size_t deep = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const float peak = std::fabs(left[i]);
    envelope = peak > envelope ? attack * envelope + (1.0f - attack) * peak
                               : release * envelope + (1.0f - release) * peak;
    const float gain = Compressor::Gain(envelope);
    if (gain < 0.5f) ++deep;
    expectLeft[i] *= gain;
    expectRight[i] *= gain;
  }
  ASSERT_GT(deep, 1000u);

  Compressor compressor(rate);
  compressor.UseUnfusedDetector();
  compressor.Configure(true, 0);
  for (std::size_t done = 0, call = 0; done < left.size(); ++call) {
    const auto frames = std::min<uint32_t>(call % 2 ? 64 : 37, static_cast<uint32_t>(left.size() - done));
    float* channels[2] = {left.data() + done, right.data() + done};
    compressor.Process(channels, 2, frames);
    done += frames;
  }
  EXPECT_TRUE(SamplesEqual(expectLeft, left));
  EXPECT_TRUE(SamplesEqual(expectRight, right));
}

// The gains of a detector and curve worked out in double precision, with the attack and release factors
// rounded as the compressor rounds them.
std::vector<double> GainsInDouble(const std::vector<float>& left, const std::vector<float>& right, uint64_t rate) {
  const double attack = static_cast<float>(std::exp(-1.0 / (0.001 * rate)));
  const double release = static_cast<float>(std::exp(-1.0 / (0.1 * rate)));
  const double attackIn = 1.0f - static_cast<float>(attack), releaseIn = 1.0f - static_cast<float>(release);
  std::vector<double> gain(left.size());
  double envelope = 0.0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const double peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
    envelope = peak > envelope ? attack * envelope + attackIn * peak : release * envelope + releaseIn * peak;
    // The curve in dB, in double: threshold -1 dBFS, ratio 4, knee 2 dB.
    const double over = 20.0 * std::log10(envelope) + 1.0;
    const double db = over < -1.0 ? 0.0 : over <= 1.0 ? -0.75 * (over + 1.0) * (over + 1.0) / 4.0 : -0.75 * over;
    gain[i] = std::pow(10.0, db / 20.0);
  }
  return gain;
}

// One channel compressed in chunks of 64, fully in: the largest relative distance of its samples from the input
// times the gains worked out in double precision (silent samples left out).
double WorstAgainstDoublePrecision(const std::vector<float>& x, uint64_t rate) {
  const std::vector<double> gain = GainsInDouble(x, std::vector<float>(x.size(), 0.0f), rate);
  Compressor compressor(rate);
  compressor.Configure(true, 0);
  std::vector<float> out = x;
  for (std::size_t done = 0; done < out.size(); done += 64) {
    float* channels[1] = {out.data() + done};
    compressor.Process(channels, 1, static_cast<uint32_t>(std::min<std::size_t>(64, out.size() - done)));
  }
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0.0f) worst = std::max(worst, std::fabs(out[i] / (x[i] * gain[i]) - 1.0));
  }
  return worst;
}

// Over seconds of loud and quiet noise, the output keeps within a few parts in a million of a detector
// and curve worked out in double precision with the same attack and release factors: the detector's
// rounding does not build up over its 100 ms release. So does the detector without fused multiply-adds
// that processors without them run, and the two keep as close to each other.
TEST(CompressorTest, StaysCloseToTheDetectorInDoublePrecision) {
  constexpr uint64_t rate = 48000;
  std::vector<float> left(3 * rate), right(3 * rate);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (std::size_t i = 0; i < left.size(); ++i) {
    const float level = (i / 12000) % 2 ? 0.9f : 0.2f;
    left[i] = level * noise(rng);
    right[i] = 0.7f * level * noise(rng);
  }
  const std::vector<double> gain = GainsInDouble(left, right, rate);

  std::vector<float> out[2][2];  // per detector, left and right
  for (int unfused = 0; unfused < 2; ++unfused) {
    SCOPED_TRACE(unfused ? "unfused" : "as the processor can");
    Compressor compressor(rate);
    if (unfused) compressor.UseUnfusedDetector();
    compressor.Configure(true, 0);
    out[unfused][0] = left;
    out[unfused][1] = right;
    for (std::size_t done = 0; done < left.size(); done += 64) {
      float* channels[2] = {out[unfused][0].data() + done, out[unfused][1].data() + done};
      compressor.Process(channels, 2, 64);
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i] == 0.0f) continue;
      worst = std::max(worst, std::fabs(out[unfused][0][i] / (left[i] * gain[i]) - 1.0));
    }
    EXPECT_LT(worst, unfused ? 1e-5 : 4e-6);
  }
  double apart = 0.0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] == 0.0f) continue;
    apart = std::max(apart, std::fabs(static_cast<double>(out[1][0][i]) / out[0][0][i] - 1.0));
  }
  EXPECT_LT(apart, 1e-5);
}

// At any rate, also at rates so low that a chunk's release spans powers of the release factor beyond the range of
// floats, and for magnitudes from silence to far beyond full scale, the detector as the processor can run it keeps
// as close to the one without fused multiply-adds as at the usual rates.
TEST(CompressorTest, AtAnyRateTheDetectorKeepsToTheUnfusedOne) {
  std::vector<float> in(9600);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const float levels[] = {1.3f, 1e20f, 0.0f, 1e31f, 0.4f, 1e35f};
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = levels[i / 1200 % 6] * noise(rng);
  for (const uint64_t rate : {1u, 20u, 34u, 40u, 8000u, 384000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    std::vector<float> out[2] = {in, in};  // as the processor can, and unfused
    for (int unfused = 0; unfused < 2; ++unfused) {
      Compressor compressor(rate);
      if (unfused) compressor.UseUnfusedDetector();
      compressor.Configure(true, 0);
      for (std::size_t done = 0; done < in.size(); done += 64) {
        float* channels[1] = {out[unfused].data() + done};
        compressor.Process(channels, 1, 64);
      }
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[0][i])) << i;
      if (out[1][i] != 0.0f) {
        ASSERT_NEAR(1.0, static_cast<double>(out[0][i]) / out[1][i], 1e-5) << i;
      }
    }
  }
}

// Clicks that rise on every second, fourth or eighth sample, with silence between, keep within a few parts in a
// million of a detector and curve worked out in double precision: each rise takes in the level before it, and
// the roundings that those levels carry do not add up over a run of rises.
TEST(CompressorTest, RegularRisesStayCloseToTheDetectorInDoublePrecision) {
  for (const uint64_t rate : {44100u, 96000u}) {
    for (const std::size_t spacing : {2u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, a click every " << spacing << " samples");
      std::vector<float> x(4800, 0.0f);
      for (std::size_t i = 0; i < x.size(); i += spacing) x[i] = 1.0f + 3.0f * static_cast<float>(i) / x.size();
      EXPECT_LT(WorstAgainstDoublePrecision(x, rate), 4e-6);
    }
  }
}

// A level above the knee that falls to hover at the knee's end, with eights across it, takes for each level
// the curve's form for that level.
TEST(CompressorTest, LevelsAtTheKneesEndTakeTheirOwnFormOfTheCurve) {
  constexpr uint64_t rate = 4000;
  std::vector<float> x(8000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 16 != 7 ? 0.5f : i < 1000 ? 1.3f : 1.075f;
  EXPECT_LT(WorstAgainstDoublePrecision(x, rate), 1e-5);
}

// A magnitude that is infinite or not a number leaves the same kinds of samples after it as the detector
// taken sample by sample leaves (after an infinite one a loud signal is silenced, after one that is not a
// number it passes), at rates whose rounded powers of the release factor are too large at some powers and
// too small at others.
TEST(CompressorTest, NonFiniteMagnitudesLeaveWhatTheSampleBySampleDetectorLeaves) {
  struct Sample {
    std::size_t at;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{"infinite", {{1003, inf}}},
                        {"not a number", {{1003, nan}}},
                        {"infinite, then not a number", {{1003, inf}, {5001, nan}}}};
  constexpr std::size_t length = 9600;
  enum Kind { Zero, NotANumber, Other };
  const auto kind = [](float x) { return std::isnan(x) ? NotANumber : x == 0.0f ? Zero : Other; };
  for (const uint64_t rate : {32000u, 44100u, 48000u, 96000u, 176400u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.name);
      std::vector<float> in(length);
      for (std::size_t i = 0; i < length; ++i) in[i] = 1.5f * std::sin(0.01f * static_cast<float>(i)) + 0.1f;
      for (const Sample& s : c.samples) in[s.at] = s.value;
      std::vector<float> out[2] = {in, in};  // as the processor can, and unfused
      for (int unfused = 0; unfused < 2; ++unfused) {
        Compressor compressor(rate);
        if (unfused) compressor.UseUnfusedDetector();
        compressor.Configure(true, 0);
        for (std::size_t done = 0; done < length; done += 64) {
          float* channels[1] = {out[unfused].data() + done};
          compressor.Process(channels, 1, 64);
        }
      }
      for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(kind(out[1][i]), kind(out[0][i])) << i;
    }
  }
}

// Steady gains of the stages before, taken in the compressor's passes, give bit for bit what the balance's
// and the output gain's passes and then the compressor give: each gain at 1 or not, on one channel and on
// two, on a signal that stays below the knee and on one that goes in and over it, in calls of any size
// while the stage fades in.
TEST(CompressorTest, GainsTakenInItsPassesGiveWhatTheirOwnPassesGive) {
  constexpr uint64_t rate = 48000;
  constexpr uint32_t fade = 480;
  constexpr uint32_t sizes[] = {1, 17, 64, 65, 300, 5};
  constexpr std::size_t length = 6000;
  struct Case {
    float balance[2];
    float common;
  };
  const Case cases[] = {{{1.0f, 1.0f}, 1.0f}, {{1.0f, 1.0f}, 1.4f}, {{0.8f, 1.0f}, 1.0f},
                        {{0.8f, 1.0f}, 1.4f}, {{1.0f, 0.6f}, 0.7f}, {{0.7f, 0.6f}, 1.2f}};
  for (const Case& c : cases) {
    for (const bool loud : {false, true}) {
      for (const uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "balance " << c.balance[0] << "/" << c.balance[1] << ", common "
                                        << c.common << (loud ? ", loud" : ", quiet") << ", channels " << channels);
        // A mono stream's second buffers go unread; they are there so that pointers into them are valid.
        std::vector<float> expected[2] = {std::vector<float>(length), std::vector<float>(length)};
        std::vector<float> got[2] = {std::vector<float>(length), std::vector<float>(length)};
        for (uint32_t ch = 0; ch < channels; ++ch) {
          for (std::size_t i = 0; i < length; ++i) {
            const float level = loud && (i / 1500) % 2 == 0 ? 1.6f : 0.3f;
            got[ch][i] = level * std::sin((0.01f + 0.013f * static_cast<float>(ch)) * static_cast<float>(i));
          }
          expected[ch] = got[ch];
        }
        BalanceStage balance;
        balance.Configure(c.balance, 0);
        OutputGain output;
        output.Configure(c.common, 0);
        Compressor unfolded(rate), folded(rate);
        unfolded.Configure(true, fade);
        folded.Configure(true, fade);
        const Compressor::InputGains gains{{c.balance[0], c.balance[1]}, c.common};
        bool compressed = false;
        for (std::size_t done = 0, call = 0; done < length; ++call) {
          const auto frames = std::min<uint32_t>(sizes[call % 6], static_cast<uint32_t>(length - done));
          float* in[2] = {expected[0].data() + done, expected[1].data() + done};
          balance.Process(in, channels, frames);
          output.Process(in, channels, frames);
          const std::vector<float> before(in[0], in[0] + frames);
          unfolded.Process(in, channels, frames);
          compressed = compressed || !std::equal(before.begin(), before.end(), in[0]);
          float* out[2] = {got[0].data() + done, got[1].data() + done};
          folded.Process(out, channels, frames, gains);
          done += frames;
        }
        EXPECT_EQ(loud, compressed);
        for (uint32_t ch = 0; ch < channels; ++ch) EXPECT_TRUE(SamplesEqual(expected[ch], got[ch])) << "channel " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
