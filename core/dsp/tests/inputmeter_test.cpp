#include "core/dsp/inputmeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Kestrune::DSP::Processor {
namespace {

// Each channel's reading is its own block's largest magnitude, whatever the other channel holds: a NaN is
// left out of its channel's peak, a clip is noted on its channel only, in stereo and mono, at call sizes
// around the vector runs.
TEST(InputMeterTest, EachChannelReadsItsOwnLargestMagnitude) {
  struct Case {
    const char* name;
    uint32_t channels;
    float spike[2];  // placed at a different sample in each channel, 0: none
    float peak[2];
    bool clip[2];
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"stereo, quiet", 2, {0.0f, 0.0f}, {0.25f, 0.5f}, {false, false}},
      {"stereo, left clips", 2, {-1.5f, 0.0f}, {1.5f, 0.5f}, {true, false}},
      {"stereo, right clips", 2, {0.0f, 2.0f}, {0.25f, 2.0f}, {false, true}},
      {"stereo, NaN left", 2, {nan, 0.0f}, {0.25f, 0.5f}, {false, false}},
      {"stereo, NaN right, left clips", 2, {1.25f, -nan}, {1.25f, 0.5f}, {true, false}},
      {"mono, clips", 1, {-3.0f, 0.0f}, {3.0f, 0.0f}, {true, false}},
      {"mono, NaN", 1, {nan, 0.0f}, {0.25f, 0.0f}, {false, false}},
  };
  const auto spiked = [](float spike) { return spike != 0.0f || std::isnan(spike); };
  for (const uint32_t frames : {2u, 7u, 8u, 17u, 64u, 1000u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << frames << " frames");
      // Largest magnitudes 0.25 (the first and last samples) and 0.5 (the first), below any spike.
      std::vector<float> left(frames), right(frames);
      for (uint32_t i = 0; i < frames; ++i) {
        left[i] = (i % 2 ? -0.25f : 0.25f) * static_cast<float>(i + 1) / static_cast<float>(frames);
        right[i] = (i % 3 ? 0.5f : -0.5f) * static_cast<float>(frames - i) / static_cast<float>(frames);
      }
      left[0] = 0.25f;
      if (spiked(c.spike[0])) left[frames - 1] = c.spike[0];
      if (spiked(c.spike[1])) right[frames / 2] = c.spike[1];
      InputMeter meter;
      meter.SetSampleRate(48000);
      float* channels[2] = {left.data(), right.data()};
      meter.Process(channels, c.channels, frames);
      MeterReadings readings;
      meter.Publish(readings, c.channels);
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        EXPECT_EQ(c.peak[ch], readings.peak[ch].load()) << ch;
        EXPECT_EQ(c.peak[ch], readings.level[ch].load()) << ch;
        EXPECT_EQ(c.clip[ch], readings.clip[ch].load()) << ch;
      }
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
