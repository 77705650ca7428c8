/*
 * Checks how a pair of input and output formats is turned into the list of steps for an audio
 * buffer, and the latency at which buffers are dropped. Processing works on planar float, so the
 * conversion steps depend on how far each side is from that.
 */
#include "ambivox/audio/audioiosteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Kestrune::Audio {
namespace {

using S = SAudioIOSteps;

CAudioStreamFormat Interleaved(uint64_t rate, uint64_t bits, bool isFloat, uint64_t channels = 2) {
  return {rate, bits, channels, ChannelLayoutFromChannelCount(channels), kSampleLayoutInterleaved, isFloat};
}
CAudioStreamFormat Planar(uint64_t rate, uint64_t channels = 2) {
  return {rate, 32, channels, ChannelLayoutFromChannelCount(channels), kSampleLayoutPlanar, true};
}

TEST(AudioIOSteps, StepListFollowsTheFormats) {
  struct Case {
    const char* name;
    CAudioStreamFormat in, out;
    std::vector<S::Step> steps;
    bool writeDirect, formatsMatch;
  };
  // Equal formats add Recycle. ConvertIn is missing for planar float input; ConvertOut is missing
  // when the output is planar float with the input's rate and channel count. writeDirect is true
  // just where the input is converted and the output is not: planar in and out needs neither
  // conversion, yet it stays false.
  const Case cases[] = {
      {"24-bit in, float interleaved out", Interleaved(48000, 24, false), Interleaved(48000, 32, true),
       {S::Read, S::ConvertIn, S::Dsp, S::ConvertOut, S::Write}, false, false},
      {"planar float out at the input's rate", Interleaved(48000, 32, false), Planar(48000),
       {S::Read, S::ConvertIn, S::Dsp, S::Write}, true, false},
      {"equal integer formats", Interleaved(48000, 16, false), Interleaved(48000, 16, false),
       {S::Read, S::Recycle, S::ConvertIn, S::Dsp, S::ConvertOut, S::Write}, false, true},
      {"planar at another rate", Interleaved(48000, 16, false), Planar(44100),
       {S::Read, S::ConvertIn, S::Dsp, S::ConvertOut, S::Write}, false, false},
      {"planar in and out", Planar(48000), Planar(48000), {S::Read, S::Recycle, S::Dsp, S::Write}, false, true},
      {"planar with another channel count", Interleaved(48000, 16, false), Planar(48000, 1),
       {S::Read, S::ConvertIn, S::Dsp, S::ConvertOut, S::Write}, false, false},
  };
  for (const Case& c : cases) {
    const S s = S::Choose(c.in, c.out, 480, 0);
    EXPECT_EQ(s.steps, c.steps) << c.name;
    EXPECT_EQ(s.writeDirect, c.writeDirect) << c.name;
    EXPECT_EQ(s.formatsMatch, c.formatsMatch) << c.name;
  }
}

TEST(AudioIOSteps, ThresholdIsThirteenAndThreeQuarterBuffersPlusThePreBuffers) {
  const S s = S::Choose(Interleaved(48000, 24, false), Interleaved(48000, 16, false), 480, 0);
  // 480 frames at 48000 Hz last 10 ms, so the threshold is 13.75 * 10 = 137.5 ms; two pre-buffers
  // add 2 * 10 and give 157.5.
  EXPECT_FLOAT_EQ(s.bufferMs, 10.0f);
  EXPECT_FLOAT_EQ(s.thresholdMs, 137.5f);
  // The threshold itself already flushes. An ordered comparison with NaN is false, so an unknown
  // latency does not.
  EXPECT_TRUE(s.ShouldFlush(137.5f));
  EXPECT_FALSE(s.ShouldFlush(137.4f));
  EXPECT_FALSE(s.ShouldFlush(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FLOAT_EQ(S::Choose(Interleaved(48000, 24, false), Interleaved(48000, 16, false), 480, 2).thresholdMs, 157.5f);
}

}  // namespace
}  // namespace Kestrune::Audio
