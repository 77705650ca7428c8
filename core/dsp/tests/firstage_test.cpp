#include "core/dsp/firstage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/shared/tests/support/uniformnoise.h"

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

// Noise through the stage in calls of `call` frames (the last one shorter).
Played Play(FirStage& stage, std::size_t frames, unsigned seed, std::size_t call = 50) {
  Played p;
  p.input = Kestrune::Testing::UniformNoise(frames, seed, 0.5f);
  p.left = p.right = p.input;
  for (std::size_t i = 0; i < frames; i += call) {
    float* channels[2] = {p.left.data() + i, p.right.data() + i};
    stage.Process(channels, 2, static_cast<uint32_t>(std::min(call, frames - i)));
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

// The stage reads as changing from the moment a change starts or waits until the call in which its last
// convolver ends it, in calls of any size: a change it takes, one refused during a crossfade and taken
// later, a reset in the middle of one (which ends it), and a reset to kernels it refuses (which waits).
TEST(FirStageTest, IsChangingFromEachChangeUntilItsEnd) {
  const ConvolverLayout layout(64, 4374), other(64, 8192);
  const auto a = DelaySet(layout, 0.5f), b = DelaySet(layout, 0.75f), c = DelaySet(layout, 0.25f);
  const auto refused = DelaySet(layout, 0.25f, &other);
  constexpr std::size_t Longest = 20000;  // frames: past any priming and crossfade of this layout
  for (const std::size_t call : {std::size_t{1}, std::size_t{37}, std::size_t{64}, std::size_t{333}}) {
    SCOPED_TRACE(testing::Message() << "calls of " << call);
    FirStage stage(layout, 2, 480, 960);
    EXPECT_FALSE(stage.IsChanging());
    ASSERT_TRUE(stage.Reset(a.get(), false));
    EXPECT_FALSE(stage.IsChanging());
    Play(stage, 1000, 1, call);

    // A change it takes: changing exactly while a bare pair of convolvers at the same position, making
    // the same change, is.
    Convolver l(layout, 0), r(layout, 1);
    std::vector<float> in(1000), outL(call), outR(call);
    for (Convolver* convolver : {&l, &r}) {
      convolver->Reset(a->channel[convolver == &r].get(), false);
      convolver->Process(in.data(), in.data(), in.size());
    }
    ASSERT_TRUE(stage.Configure(b.get(), false));
    l.Adopt(b->channel[0].get(), false, 480);
    r.Adopt(b->channel[1].get(), false, 480);
    EXPECT_TRUE(stage.IsChanging()) << "before the next call";
    for (std::size_t done = 0; done < Longest && (l.IsChanging() || r.IsChanging()); done += call) {
      float* channels[2] = {outL.data(), outR.data()};
      stage.Process(channels, 2, static_cast<uint32_t>(call));
      l.Process(in.data(), in.data(), call);
      r.Process(in.data(), in.data(), call);
      ASSERT_EQ(l.IsChanging() || r.IsChanging(), stage.IsChanging()) << "at frame " << done + call;
    }
    EXPECT_FALSE(stage.IsChanging());
    ASSERT_TRUE(stage.Configure(b.get(), false));
    EXPECT_FALSE(stage.IsChanging()) << "no change to the kernels it runs";

    // A change replaced, before any call, by one back to the kernels it runs ends there.
    ASSERT_TRUE(stage.Configure(c.get(), false));
    EXPECT_TRUE(stage.IsChanging());
    ASSERT_TRUE(stage.Configure(b.get(), false));
    EXPECT_FALSE(stage.IsChanging());
    ExpectDelayed(Play(stage, 1000, 2, call), 0.75f, 10, false);

    // A change refused during a crossfade waits, and the stage stays changing until the one taken later
    // has ended too.
    ASSERT_TRUE(stage.Configure(c.get(), true));
    Play(stage, 1, 2, call);
    ASSERT_TRUE(stage.IsCrossfading());
    EXPECT_FALSE(stage.Configure(a.get(), false));
    EXPECT_TRUE(stage.IsChanging());
    for (std::size_t done = 0; done < Longest && stage.IsChanging(); done += call) Play(stage, call, 3, call);
    EXPECT_FALSE(stage.IsChanging());
    EXPECT_TRUE(stage.Uses(a.get()));
    EXPECT_FALSE(stage.Uses(c.get()));
    ExpectDelayed(Play(stage, 1000, 4, call), 0.5f, 10, false);

    // A reset in the middle of a change ends it at once, on the kernels taken.
    ASSERT_TRUE(stage.Configure(b.get(), false));
    Play(stage, call, 5, call);
    ASSERT_TRUE(stage.IsChanging());
    stage.Reset();
    EXPECT_FALSE(stage.IsChanging());
    ExpectDelayed(Play(stage, 1000, 6, call), 0.75f, 0, true);
    EXPECT_FALSE(stage.IsChanging());

    // Kernels it refuses wait at a reset, over any number of calls, until replaced.
    EXPECT_FALSE(stage.Reset(refused.get(), false));
    EXPECT_TRUE(stage.IsChanging());
    Play(stage, 2000, 7, call);
    EXPECT_TRUE(stage.IsChanging());
    ASSERT_TRUE(stage.Reset(a.get(), false));
    EXPECT_FALSE(stage.IsChanging());
  }
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
