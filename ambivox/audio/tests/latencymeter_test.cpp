/*
 * Checks that CLatencyMeter turns the gap between a recorded capture time and the buffer's
 * playback timestamp into milliseconds, stored in the atomic it is given. Record notes the capture
 * time for a buffer, and Measure uses it up.
 */
#include "ambivox/audio/latencymeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/audio/audiosamplebufferfactory.h"

namespace Kestrune::Audio {
namespace {

TEST(LatencyMeter, MeasuresCaptureToPlaybackOfRecordedBuffersOnly) {
  struct Case {
    const char* name;
    bool recorded;
    uint64_t captured, played;
    float before, after;  // NaN compares by isnan
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Timestamps count 10000 to the millisecond: 1400000 - 1000000 = 400000 gives 40 ms. A gap of
  // zero or less gives NaN. The value before differs from the one expected after, except where
  // nothing was recorded and it must stay.
  const Case cases[] = {
      {"later playback", true, 1000000, 1400000, nan, 40.0f},
      {"same time", true, 1000000, 1000000, 5.0f, nan},
      {"earlier playback", true, 1000000, 900000, 5.0f, nan},
      {"nothing recorded", false, 1000000, 1400000, 5.0f, 5.0f},
  };
  const CAudioStreamFormat format{48000, 16, 2, 2, kSampleLayoutInterleaved, false};
  for (const Case& c : cases) {
    std::atomic<float> latency{c.before};
    CLatencyMeter meter(latency);
    auto buffer = CreateTimestampedInterleavedAudioSampleBuffer(format, 480);
    if (c.recorded) meter.Record(buffer.get(), {c.captured, 0});
    buffer->timestamp = c.played;
    meter.Measure(*buffer);
    if (std::isnan(c.after))
      EXPECT_TRUE(std::isnan(latency.load())) << c.name;
    else
      EXPECT_FLOAT_EQ(latency.load(), c.after) << c.name;
    EXPECT_EQ(meter.Pending(), 0u) << c.name;
  }
}

TEST(LatencyMeter, AnEntryIsUsedOnce) {
  std::atomic<float> latency{0.0f};
  CLatencyMeter meter(latency);
  auto buffer = CreateTimestampedInterleavedAudioSampleBuffer({48000, 16, 2, 2, kSampleLayoutInterleaved, false}, 480);
  meter.Record(buffer.get(), {100, 0});
  buffer->timestamp = 100100;
  meter.Measure(*buffer);
  EXPECT_FLOAT_EQ(latency.load(), 10.0f);
  // Were the entry still held, this would give (900100 - 100) / 10000 = 90 ms instead of the 10
  // from above.
  buffer->timestamp = 900100;
  meter.Measure(*buffer);
  EXPECT_FLOAT_EQ(latency.load(), 10.0f);
}

}  // namespace
}  // namespace Kestrune::Audio
