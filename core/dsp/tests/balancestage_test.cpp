#include "core/dsp/balancestage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Kestrune::DSP::Processor {
namespace {

// A gain multiplied in the balance's pass gives exactly what the balance and then the gain give in two
// passes, on channels at unity, steady and ramping.
TEST(BalanceStageTest, GainAfterInTheSamePassGivesTheSameProducts) {
  constexpr uint32_t frames = 100;
  struct Case {
    float from[2], to[2];  // the second set reached over 160 frames
    float after;
  };
  const Case cases[] = {
      {{1.0f, 0.7943282f}, {0.5f, 0.7943282f}, 0.7079458f},  // ramping and steady
      {{1.0f, 0.7943282f}, {1.0f, 0.7943282f}, 0.7079458f},  // at unity and steady
      {{1.0f, 0.7943282f}, {0.5f, 0.7943282f}, 1.0f},        // no gain after
  };
  for (const Case& k : cases) {
    const float after = k.after;
    BalanceStage fused, apart;
    for (BalanceStage* stage : {&fused, &apart}) {
      stage->Configure(k.from, 0);
      stage->Configure(k.to, 160);
    }
    std::vector<float> a[2], b[2];
    for (int c = 0; c < 2; ++c) {
      a[c].resize(frames);
      for (uint32_t i = 0; i < frames; ++i) a[c][i] = std::sin(0.37f * static_cast<float>(i + 50 * c)) * 1.3f;
      b[c] = a[c];
    }
    for (int call = 0; call < 3; ++call) {  // ramping, then steady
      float* fusedIo[2] = {a[0].data(), a[1].data()};
      float* apartIo[2] = {b[0].data(), b[1].data()};
      fused.Process(fusedIo, 2, frames, after);
      apart.Process(apartIo, 2, frames);
      for (int c = 0; c < 2; ++c) {
        for (uint32_t i = 0; i < frames; ++i) {
          b[c][i] *= after;
          ASSERT_EQ(a[c][i], b[c][i]) << "case " << (&k - cases) << " call " << call << " channel " << c << " at " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP::Processor
