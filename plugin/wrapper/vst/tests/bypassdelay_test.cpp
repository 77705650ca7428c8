/*
 * Feeds known ramps through BypassDelay in place and compares the samples that come out with the
 * input some frames earlier, or with silence where there is none yet.
 */
#include "plugin/wrapper/vst/bypassdelay.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace Kestrune::Wrapper {
namespace {

// Blocks of every size, smaller and larger than the delay, come out as the input shifted by the delay.
TEST(BypassDelay, DelaysEachChannelAcrossBlocksOfAnySize) {
  for (int delay : {0, 1, 5, 64}) {
    BypassDelay line;
    line.Prepare(2, delay);
    std::vector<float> in(300), left(300), right(300);
    // The ramp starts at 1, so no input sample can pass for the zeros of the initial silence.
    std::iota(in.begin(), in.end(), 1.0f);
    left = in;
    for (size_t i = 0; i < in.size(); ++i) right[i] = -in[i];
    size_t at = 0;
    // The sizes add up to the 300 samples of the vectors.
    for (int block : {1, 3, 64, 100, 132}) {
      float* channels[2] = {left.data() + at, right.data() + at};
      line.Process(channels, 2, block);
      at += static_cast<size_t>(block);
    }
    ASSERT_EQ(at, in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      const float expected = i < static_cast<size_t>(delay) ? 0.0f : in[i - static_cast<size_t>(delay)];
      ASSERT_EQ(left[i], expected) << "delay " << delay << " frame " << i;
      ASSERT_EQ(right[i], -expected) << "delay " << delay << " frame " << i;
    }
  }
}

TEST(BypassDelay, ChannelsBeyondThePreparedOnesPassAndAPrepareStartsSilent) {
  BypassDelay line;
  line.Prepare(1, 2);
  std::vector<float> a = {1, 2, 3}, b = {4, 5, 6};
  float* channels[2] = {a.data(), b.data()};
  line.Process(channels, 2, 3);
  EXPECT_EQ(a, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(b, (std::vector<float>{4, 5, 6}));
  // The line still holds 2 and 3 from the first run; 0, 0, 7 shows that preparing with unchanged
  // arguments clears them.
  line.Prepare(1, 2);
  a = {7, 8, 9};
  line.Process(channels, 1, 3);
  EXPECT_EQ(a, (std::vector<float>{0, 0, 7}));
}

}  // namespace
}  // namespace Kestrune::Wrapper
