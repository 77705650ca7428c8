#include "core/dsp/firstage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Kestrune::DSP::Processor {
namespace {

// Both channels' kernels delay by 10 samples at `gain`; a channel may be given the layout `foreign`.
std::unique_ptr<FirKernelSet> DelaySet(const ConvolverLayout& layout, float gain, const ConvolverLayout* foreign = nullptr) {
  auto set = std::make_unique<FirKernelSet>();
  std::vector<float> taps(300, 0.0f);
  taps[10] = gain;
  set->channel[0] = std::make_unique<ConvolverKernel>(layout, taps, 10);
  set->channel[1] = std::make_unique<ConvolverKernel>(foreign ? *foreign : layout, taps, 10);
  set->latency = 10;
  return set;
}

struct Played {
  std::vector<float> input, left, right;
};

// Noise through the stage in calls of 50 frames.
Played Play(FirStage& stage, std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  Played p;
  for (std::size_t i = 0; i < frames; ++i) p.input.push_back(noise(rng));
  p.left = p.right = p.input;
  for (std::size_t i = 0; i < frames; i += 50) {
    float* channels[2] = {p.left.data() + i, p.right.data() + i};
    stage.Process(channels, 2, 50);
  }
  return p;
}

// Whether both channels are `gain` times the input 10 samples earlier from `from` on, with silence before
// when the history was cleared.
void ExpectDelayed(const Played& p, float gain, std::size_t from, bool cleared) {
  for (std::size_t i = from; i < p.input.size(); ++i) {
    const float expected = i < 10 ? (cleared ? 0.0f : p.left[i]) : gain * p.input[i - 10];
    ASSERT_NEAR(expected, p.left[i], 1e-5f) << i;
    ASSERT_NEAR(expected, p.right[i], 1e-5f) << i;
  }
}

// A change that one convolver refuses (here a kernel of another layout) changes none of them: the stage
// keeps the kernels it runs, a later reset clears their history, and a change it can take still follows.
TEST(FirStageTest, RefusedChangeLeavesEveryChannelOnTheKernelsItRuns) {
  const ConvolverLayout layout(64, 4374), other(64, 8192);
  const auto a = DelaySet(layout, 0.5f), refused = DelaySet(layout, 0.25f, &other), b = DelaySet(layout, 0.75f);
  FirStage stage(layout, 2, 480, 960);
  ASSERT_TRUE(stage.Reset(a.get(), false));
  ExpectDelayed(Play(stage, 1000, 1), 0.5f, 0, true);

  EXPECT_FALSE(stage.Configure(refused.get(), false));
  EXPECT_FALSE(stage.Uses(refused.get()));
  EXPECT_TRUE(stage.Uses(a.get()));
  ExpectDelayed(Play(stage, 2000, 2), 0.5f, 10, false);
  stage.Reset();
  ExpectDelayed(Play(stage, 1000, 3), 0.5f, 0, true);

  EXPECT_FALSE(stage.Reset(refused.get(), false));
  EXPECT_FALSE(stage.Uses(refused.get()));
  ExpectDelayed(Play(stage, 1000, 4), 0.5f, 0, true);

  EXPECT_TRUE(stage.Configure(b.get(), false));
  Play(stage, 4000, 5);
  EXPECT_FALSE(stage.Uses(a.get()));
  ExpectDelayed(Play(stage, 1000, 6), 0.75f, 10, false);
}

// A change asked for during a crossfade waits and is taken at a call once the crossfade has ended.
TEST(FirStageTest, ChangeRefusedDuringACrossfadeIsTakenLater) {
  const ConvolverLayout layout(64, 4374);
  const auto a = DelaySet(layout, 0.5f), b = DelaySet(layout, 0.75f), c = DelaySet(layout, 0.25f);
  FirStage stage(layout, 2, 480, 960);
  stage.Reset(a.get(), false);
  Play(stage, 1000, 1);
  ASSERT_TRUE(stage.Configure(b.get(), true));  // bypass: crossfades at once
  ASSERT_TRUE(stage.IsCrossfading());
  EXPECT_FALSE(stage.Configure(c.get(), false));
  EXPECT_FALSE(stage.Uses(c.get()));
  Play(stage, 8000, 2);
  EXPECT_TRUE(stage.Uses(c.get()));
  EXPECT_FALSE(stage.Uses(b.get()));
  ExpectDelayed(Play(stage, 1000, 3), 0.25f, 10, false);
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
