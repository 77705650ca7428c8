#include "core/dsp/delaystage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/shared/tests/support/uniformnoise.h"


namespace Kestrune::DSP::Processor {
namespace {

using Testing::UniformNoise;

constexpr uint64_t Rate = 48000;
constexpr uint32_t MaxBlock = 1024;

// Runs `left` and `right` from `from` to `to` through the stage, in place, in calls of random sizes up to
// the largest block, by Process or by Record.
void RunCalls(DelayStage& stage, std::vector<float>& left, std::vector<float>& right, std::size_t from, std::size_t to,
              bool record, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> size(1, MaxBlock);
  for (std::size_t done = from; done < to;) {
    const uint32_t frames = std::min<uint32_t>(size(rng), static_cast<uint32_t>(to - done));
    float* channels[2] = {left.data() + done, right.data() + done};
    if (record) {
      stage.Record(channels, 2, frames);
    } else {
      stage.Process(channels, 2, frames);
    }
    done += frames;
  }
}

// Over seconds, so that the ring wraps several times at every alignment, each channel is its input exactly
// `delay` samples later, silence before it.
TEST(DelayStageTest, SteadyDelayIsAnExactDelayedCopy) {
  const uint64_t delays[][2] = {{0, 1}, {15, 16}, {17, 0}, {120, 64}, {24000, 23999}};
  for (const auto& delay : delays) {
    SCOPED_TRACE(testing::Message() << delay[0] << " " << delay[1]);
    const std::vector<float> in[2] = {UniformNoise(3 * Rate, 1), UniformNoise(3 * Rate, 2)};
    std::vector<float> out[2] = {in[0], in[1]};
    DelayStage stage(Rate, MaxBlock);
    stage.Configure(delay, 480);
    stage.Reset();
    RunCalls(stage, out[0], out[1], 0, in[0].size(), false, static_cast<unsigned>(delay[0]));
    for (int c = 0; c < 2; ++c) {
      for (std::size_t i = 0; i < in[c].size(); ++i) {
        ASSERT_EQ(i >= delay[c] ? in[c][i - delay[c]] : 0.0f, out[c][i]) << "channel " << c << " sample " << i;
      }
    }
  }
}

// While the stage does not run, Record keeps the history: a delay switched on later reads the recorded
// samples, exactly once its crossfade has ended.
TEST(DelayStageTest, RecordedHistoryFeedsADelaySwitchedOnLater) {
  constexpr std::size_t recorded = Rate + 333;
  constexpr uint32_t ramp = 480;
  const uint64_t delay[2] = {5000, 77};
  const std::vector<float> in[2] = {UniformNoise(2 * Rate, 3), UniformNoise(2 * Rate, 4)};
  std::vector<float> out[2] = {in[0], in[1]};
  DelayStage stage(Rate, MaxBlock);
  const uint64_t none[2] = {0, 0};
  stage.Configure(none, ramp);
  stage.Reset();
  RunCalls(stage, out[0], out[1], 0, recorded, true, 5);
  for (int c = 0; c < 2; ++c) ASSERT_TRUE(in[c] == out[c]) << "Record changed a sample of channel " << c;
  stage.Configure(delay, ramp);
  RunCalls(stage, out[0], out[1], recorded, in[0].size(), false, 6);
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = recorded + ramp; i < in[c].size(); ++i) {
      ASSERT_EQ(in[c][i - delay[c]], out[c][i]) << "channel " << c << " sample " << i;
    }
  }
}

// Soon after a reset the history is short, and starts after the latency of the filter cleared with it: a
// longer delay keeps reading the shorter one until the history reaches back to it, then crossfades, so it
// never reads the silence from before the reset.
TEST(DelayStageTest, ALongerDelaySoonAfterAResetWaitsForItsHistory) {
  constexpr uint32_t ramp = 480;
  constexpr uint64_t longer = 2880;
  struct Case { uint64_t silent; std::size_t grown; };
  for (const Case c : {Case{0, 1000}, Case{700, 1000}, Case{700, 4000}}) {
    SCOPED_TRACE(testing::Message() << c.silent << " silent, grown at " << c.grown);
    std::vector<float> in[2] = {UniformNoise(Rate / 4, 7), UniformNoise(Rate / 4, 8)};
    for (auto& channel : in) std::fill_n(channel.begin(), c.silent, 0.0f);
    std::vector<float> out[2] = {in[0], in[1]};
    DelayStage stage(Rate, MaxBlock);
    const uint64_t none[2] = {0, 0};
    stage.Configure(none, ramp);
    stage.Reset(c.silent);
    RunCalls(stage, out[0], out[1], 0, c.grown, false, 9);
    const uint64_t delay[2] = {0, longer};
    stage.Configure(delay, ramp);
    RunCalls(stage, out[0], out[1], c.grown, in[0].size(), false, 10);
    const std::size_t start = std::max<std::size_t>(c.grown, c.silent + longer);
    ASSERT_TRUE(in[0] == out[0]);
    for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(in[1][i], out[1][i]) << "sample " << i;
    for (std::size_t i = start + ramp; i < in[1].size(); ++i) ASSERT_EQ(in[1][i - longer], out[1][i]) << "sample " << i;
  }
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
