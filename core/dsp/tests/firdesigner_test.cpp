/*
 * Checks FIR kernel design and evaluation through FirDesigner's static functions. The filter
 * length depends on base length and sample rate, the latency on that length and the phase
 * fraction, and the flat-curve test joins them by asking where the single nonzero tap lands.
 * Evaluation gets hand-made kernels, so it doesn't rest on the design step.
 */
#include "core/dsp/firdesigner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Kestrune::DSP {
namespace {

TEST(FirDesignerTest, LengthsFollowTheSampleRate) {
  struct Case {
    uint64_t base;
    double rate;
    std::size_t length;
  };
  // The base is scaled by rate / 44100 and raised to a product of 2, 3 and 5: 2000 at 48000 gives
  // 2176.9, and the next such number is 2187 = 3^7. Results stay within 16 to 262144.
  const Case cases[] = {{2000, 44100, 2000}, {4000, 44100, 4000},   {2000, 48000, 2187},       {4000, 48000, 4374},
                        {2000, 96000, 4374}, {4000, 96000, 8748},   {2000, 192000, 8748},      {4000, 192000, 17496},
                        {1, 44100, 16},      {60211, 48000, 65536}, {1u << 30, 44100, 262144}, {200000, 96000, 262144}};
  for (const Case& c : cases) EXPECT_EQ(FirDesigner::FilterLength(c.base, c.rate), c.length) << c.base << " " << c.rate;
}

TEST(FirDesignerTest, LatencyAndPhaseFractionPerType) {
  struct Case {
    FirDesignParameters parameters;
    std::size_t length;
    float alpha;
    std::size_t latency;
  };
  // Latency is alpha * length / 2: 0.38 * 4374 / 2 = 831.06, so 831. Only MixedPhase uses the
  // given fraction, clamped to 0..1 with NaN taken as 0.
  const Case cases[] = {
      {{MinPhase, 0.7f, 2000}, 2000, 0.0f, 0},       {{LinearPhase, 0.2f, 4000}, 4000, 1.0f, 2000},
      {{LinearPhase, 1.0f, 4000}, 4374, 1.0f, 2187}, {{MixedPhase, 0.38f, 4000}, 4374, 0.38f, 831},
      {{MixedPhase, 0.38f, 4000}, 4000, 0.38f, 760}, {{MixedPhase, 2.0f, 4000}, 4000, 1.0f, 2000},
      {{MixedPhase, -1.0f, 4000}, 4000, 0.0f, 0},    {{MixedPhase, std::nanf(""), 4000}, 4000, 0.0f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirDesigner::PhaseFraction(c.parameters), c.alpha);
    EXPECT_EQ(FirDesigner::Latency(c.parameters, c.length), c.latency) << c.length;
  }
  EXPECT_TRUE(FirDesigner::IsValidFilterType(MixedPhase));
  EXPECT_FALSE(FirDesigner::IsValidFilterType(1));
  EXPECT_FALSE(FirDesigner::IsValidFilterType(5));
}

TEST(FirDesignerTest, FlatCorrectionIsAnExactDelay) {
  AFResponse nearlyFlat = AFResponse::FromPoints({10.0f, 1000.0f, 20000.0f}, {0.0f, 5e-7f, -5e-7f});
  for (const FirDesignParameters& p :
       {FirDesignParameters{MinPhase, 0, 2000}, FirDesignParameters{LinearPhase, 1, 4000},
        FirDesignParameters{MixedPhase, 0.38f, 4000}}) {
    for (const AFResponse& curve : {AFResponse(), nearlyFlat}) {
      const FirKernel kernel = FirDesigner::Design(curve, p, 48000);
      ASSERT_EQ(kernel.taps.size(), FirDesigner::FilterLength(p.baseLength, 48000));
      EXPECT_EQ(kernel.latency, FirDesigner::Latency(p, kernel.taps.size()));
      for (std::size_t i = 0; i < kernel.taps.size(); ++i) {
        // The comparison is exact, so even rounding noise from a transform would fail, also for
        // the curve that is 5e-7 dB off zero.
        ASSERT_EQ(kernel.taps[i], i == kernel.latency ? 1.0f : 0.0f) << p.type << " tap " << i;
      }
    }
  }
}

TEST(FirDesignerTest, EvaluationRemovesTheLatencyAndFindsThePeak) {
  FirKernel delay{std::vector<float>(100, 0.0f), 37};
  delay.taps[37] = 0.5f;
  // Left in, 37 samples of delay would turn the phase at 1000 Hz by 277.5 degrees.
  const KernelResponse response = FirDesigner::Evaluate(delay, 48000, {20.0f, 1000.0f, 23999.0f});
  ASSERT_EQ(response.response.amplitude.size(), 3u);
  for (const auto& [hz, db] : response.response.amplitude) {
    EXPECT_NEAR(db, -6.0206f, 1e-3) << hz;
    EXPECT_NEAR(response.response.phase.at(hz), 0.0f, 1e-4) << hz;
  }
  EXPECT_NEAR(response.maxBoostDb, -6.0206f, 1e-3);

  // Zero gain has no finite decibel value, so the result stops at -120.
  FirKernel silent{std::vector<float>(16, 0.0f), 0};
  EXPECT_EQ(FirDesigner::Evaluate(silent, 48000, {1000.0f}).response.amplitude.at(1000.0f), -120.0f);
}

}  // namespace
}  // namespace Kestrune::DSP
