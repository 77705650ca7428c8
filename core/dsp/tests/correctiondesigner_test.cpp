/*
 * Checks how a correction is derived from measured responses and how closely the filters built
 * from it follow it. The measured curves are synthesised from analog bells with the sign turned,
 * so the wanted correction is known beforehand, and are wrapped in a profile for Design. The
 * filter tests hand a channel's correction to FirDesigner::Design, evaluate the kernel on the
 * display grid and compare it with the correction interpolated at the same frequencies. The last
 * test runs these steps in one call, through DesignFilters. Tests share no state: each builds its
 * own profile.
 */
#include "core/dsp/correctiondesigner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

#include "core/dsp/firconfigurator.h"

namespace Kestrune::DSP {
namespace {

using Limits = CorrectionDesigner::Limits;

struct Bell {
  double hz, gainDb, q;
};

// Magnitude in dB of an analog peaking bell.
double BellDb(const Bell& bell, double hz) {
  // The gain is split evenly between numerator and denominator. At the centre s * s + 1 vanishes
  // and a * a remains, so 6 dB gives a = 1.413 and a magnitude of 1.995, which is 6 dB again.
  const double a = std::pow(10.0, bell.gainDb / 40.0);
  // Frequency is taken relative to the centre, so the bell has the same shape on a log axis
  // wherever it sits.
  const std::complex<double> s(0.0, hz / bell.hz);
  return 20.0 * std::log10(std::abs((s * s + s * (a / bell.q) + 1.0) / (s * s + s / (a * bell.q) + 1.0)));
}

// 1/24-octave points from `lowHz` to `highHz` of `db(hz)`.
AFResponse Curve(double lowHz, double highHz, const std::function<double(double)>& db) {
  std::vector<float> hz, values;
  // The factor 1.0001 keeps an end point that rounding has pushed just past `highHz`. The end is
  // hit only when the range is a whole number of steps: from 100 Hz to 10 kHz the last point is
  // near 9870 Hz.
  for (double f = lowHz; f <= highHz * 1.0001; f *= std::exp2(1.0 / 24.0)) {
    hz.push_back(float(f));
    values.push_back(float(db(f)));
  }
  return AFResponse::FromPoints(hz, values);
}

// A profile whose measured responses are the given curves.
CFirConfigurator MeasuredProfile(const AFResponse& left, const AFResponse& right) {
  // Only the measured curves are filled in. An empty response may be passed for one channel, as
  // StepsShapeTheCorrection does, to stand for a channel without a measurement.
  CFirConfigurator::Contents contents;
  contents.measured[0] = left;
  contents.measured[1] = right;
  contents.loaded = true;
  return CFirConfigurator(contents);
}

// A measured response that is the inverse of the bells, so that correcting it to a flat target
// asks for the bells themselves, apart from a constant level. A +6 dB bell at 1 kHz gives a
// measured -6 dB there.
AFResponse MeasuredAgainst(const std::vector<Bell>& bells) {
  return Curve(10.0, 24000.0, [&](double f) {
    double db = 0.0;
    // Subtracting in dB is dividing the magnitudes, so overlapping bells act like filters in
    // series.
    for (const Bell& b : bells) db -= BellDb(b, f);
    return db;
  });
}

// The fields are the limits for the middle, the bass and the treble, in that order. With all three
// equal the limit is 24 dB at every frequency, far above the bells used here.
const Limits kWide{24.0f, 24.0f, 24.0f};

// The corrections the designs are checked on: sums of +-6 dB bells with Q <= 1 from 100 Hz to 10 kHz, at three
// sample rates and two amounts, within limits that do not bind. `check` gets each one with its sample rate.
void ForEachCorrection(const std::function<void(double rate, const AFResponse& correction)>& check) {
  // The loops below make 3 rates x 2 sets x 2 amounts = 12 corrections, so a check that designs
  // several filters for each one multiplies quickly.
  const std::vector<std::vector<Bell>> bellSets = {
      {{100, 6, 1}, {1000, -6, 0.7}, {10000, 6, 1}},
      {{300, -6, 0.5}, {3000, 6, 1}},
  };
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (std::size_t set = 0; set < bellSets.size(); ++set) {
      const AFResponse measured = MeasuredAgainst(bellSets[set]);
      for (float amount : {1.0f, 0.5f}) {
        // Both channels get the same measurement, so channel 0 speaks for both.
        const auto channels = CorrectionDesigner::Design(MeasuredProfile(measured, measured), AFResponse(),
                                                         AFResponse(), amount, kWide, rate);
        // The trace has to stand before the call and in the same scope, so that failures inside
        // `check` name the rate, set and amount.
        SCOPED_TRACE(::testing::Message() << "rate " << rate << " bells " << set << " amount " << amount);
        check(rate, channels[0].correction);
      }
    }
  }
}

TEST(CorrectionDesignerTest, GridsCoverTheirRanges) {
  const std::vector<float> correction = CorrectionDesigner::CorrectionGrid(48000);
  EXPECT_EQ(correction.front(), 10.0f);
  // The grid has 48 points to the octave, so index 48 is one octave above the 10 Hz start.
  EXPECT_NEAR(correction[48], 20.0f, 1e-4);
  EXPECT_LE(correction.back(), 24000.0f);
  // One more step would pass half the sample rate, so the grid stops at the last point that fits.
  EXPECT_GT(correction.back() * std::exp2(1.0f / 48.0f), 24000.0f);

  struct Case {
    double rate;
    std::size_t points;
  };
  // A count of 0 means that the number of points is not checked. At 32 kHz half the rate is 16
  // kHz, below the 22 kHz where the grid otherwise ends, so only its start and upper bound are
  // tested.
  for (const Case& c : {Case{44100, 256}, Case{48000, 256}, Case{32000, 0}}) {
    const std::vector<float> display = CorrectionDesigner::DisplayGrid(c.rate);
    EXPECT_EQ(display.front(), 20.0f);
    if (c.points) {
      EXPECT_EQ(display.size(), c.points);
    }
    EXPECT_LE(display.back(), c.rate / 2);
  }
  EXPECT_NEAR(CorrectionDesigner::DisplayGrid(48000).back(), 22000.0f, 0.01f);
}

TEST(CorrectionDesignerTest, LimitCurveCorners) {
  struct Case {
    Limits limits;
    float hz, db;
  };
  // The expected values fit a raised cosine over log frequency, rising from 60 to 120 Hz and
  // falling from 6 to 12 kHz. At 80 Hz, 0.415 octave above 60 Hz, (1 - cos(0.415 pi)) / 2 = 0.368,
  // and 0.368 x 12 dB = 4.4 dB.
  const Limits normal{12.0f, 0.0f, 0.0f};
  const Case cases[] = {
      {normal, 30, 0},        {normal, 60, 0},         {normal, 80, 4.4f},    {normal, 100, 10.1f},
      {normal, 120, 12},      {normal, 1000, 12},      {normal, 6000, 12},    {normal, 8000, 7.6f},
      {normal, 10000, 1.9f},  {normal, 12000, 0},      {normal, 20000, 0},    {{6, -12, 6}, 40, -12},
      {{6, -12, 6}, 1000, 6}, {{6, -12, 6}, 16000, 6}, {{0, 24, 12}, 20, 24}, {{0, 24, 12}, 14000, 12}};
  for (const Case& c : cases) {
    EXPECT_NEAR(CorrectionDesigner::LimitAt(c.hz, c.limits), c.db, 0.05f) << c.hz << " max " << c.limits.maxBoostDb;
  }
}

TEST(CorrectionDesignerTest, LevelIsMatchedNotCorrected) {
  // The curve is constant, so all of it is level and none of it is shape.
  const AFResponse loud = Curve(10, 24000, [](double) { return 5.0; });
  const auto channels =
      CorrectionDesigner::Design(MeasuredProfile(loud, loud), AFResponse(), AFResponse(), 1.0f, kWide, 48000);
  for (const ChannelCorrection& c : channels) {
    // Levelling is the target's level less the measured one, 0 - 5 = -5 dB, with an empty target
    // counting as flat at 0 dB.
    EXPECT_FLOAT_EQ(c.levelling, -5.0f);
    for (const auto& [hz, db] : c.correction.amplitude) ASSERT_NEAR(db, 0.0f, 1e-5) << hz;
  }
}

TEST(CorrectionDesignerTest, StepsShapeTheCorrection) {
  // A 20 dB dip at 3 kHz and a 40 dB peak at 7 kHz, measured from 100 Hz to 10 kHz.
  const AFResponse measured = Curve(100, 10000, [](double f) {
    // The gains are chosen to overrun both bounds: the dip asks for about +20 dB against a limit
    // of 6, the peak for about -40 dB against a floor of -30.
    return BellDb({3000, -20, 4}, f) + BellDb({7000, 40, 4}, f);
  });
  const auto channels = CorrectionDesigner::Design(MeasuredProfile(measured, AFResponse()), AFResponse(), AFResponse(),
                                                   1.0f, {6, 6, 6}, 48000);
  for (const ChannelCorrection& c : channels) {  // the right channel takes the left's data
    ASSERT_TRUE(c.HasData());
    // The first measured point marks the low end of the data, and Curve starts at exactly 100 Hz.
    EXPECT_EQ(c.lowHz, 100.0f);
    for (const auto& [hz, db] : c.correction.amplitude) {
      if (hz >= 100.0f && hz <= 10000.0f) {
        ASSERT_LE(db, 6.0f + 1e-5f) << hz;  // limited inside the data
      }
      ASSERT_GE(db, -30.0f) << hz;  // never deeper than -30
      // Faded out half an octave beyond the data, smoothed over a further eighth.
      const float beyond = std::exp2(0.5f + 0.125f);
      // The factor is 2^0.625 = 1.54, so the correction must be gone below about 65 Hz and above
      // about 15.4 kHz. Between there and the data it may still be fading, and only the floor is
      // checked.
      if (hz < 100.0f / beyond || hz > 10000.0f * beyond) {
        ASSERT_NEAR(db, 0.0f, 1e-6) << hz;
      }
    }
    EXPECT_NEAR(InterpolateCurve(c.correction.amplitude, 3000.0f), 6.0f, 0.01f);
    // Together with the floor checked above, this puts the correction at the peak between -30 and
    // -25 dB.
    EXPECT_LT(InterpolateCurve(c.correction.amplitude, 7000.0f), -25.0f);
  }
}

TEST(CorrectionDesignerTest, AmountScalesAndZeroAmountIsFlat) {
  const AFResponse measured = MeasuredAgainst({{500, 6, 1}});
  const CFirConfigurator profile = MeasuredProfile(measured, measured);
  // The limits must not bind here, since a full correction that was clipped need not be twice the
  // half one.
  const auto full = CorrectionDesigner::Design(profile, AFResponse(), AFResponse(), 1.0f, kWide, 48000);
  const auto half = CorrectionDesigner::Design(profile, AFResponse(), AFResponse(), 0.5f, kWide, 48000);
  const auto none = CorrectionDesigner::Design(profile, AFResponse(), AFResponse(), 0.0f, kWide, 48000);
  for (const auto& [hz, db] : full[0].correction.amplitude) {
    // at() throws when the frequency is absent, so this also requires that the amount leaves the
    // grid unchanged.
    ASSERT_NEAR(half[0].correction.amplitude.at(hz), db / 2, 1e-4) << hz;
    // Exact zero is required, not merely a small value: rounding left over from the scaling would
    // fail here.
    ASSERT_EQ(none[0].correction.amplitude.at(hz), 0.0f) << hz;
  }
}

TEST(CorrectionDesignerTest, CorrectionRecordStandsInForMissingMeasurement) {
  CFirConfigurator::Contents contents;
  contents.correction[0] = AFResponse::FromPoints({20, 20000}, {3, 3});
  contents.correction[1] = AFResponse::FromPoints({20, 20000}, {-2, -2});
  contents.loaded = true;
  // The left target has a single point and counts as a constant 1 dB; the right target is empty.
  const auto channels = CorrectionDesigner::Design(CFirConfigurator(contents), AFResponse::FromPoints({20}, {1}),
                                                   AFResponse(), 1.0f, kWide, 48000);
  // The record holds the correction, so the measurement it implies is its negative: +3 dB gives -3
  // dB. The levelling then comes to 1 - (-3) = 4 dB on the left and 0 - 2 = -2 dB on the right.
  EXPECT_FLOAT_EQ(channels[0].measured.at(20.0f), -3.0f);
  EXPECT_FLOAT_EQ(channels[0].levelling, 4.0f);
  EXPECT_FLOAT_EQ(channels[1].levelling, -2.0f);
}

TEST(CorrectionDesignerTest, NoDataGivesNoCorrectionAndNoLimitCurve) {
  const auto channels = CorrectionDesigner::Design(CFirConfigurator(), AFResponse(), AFResponse(), 1.0f, kWide, 48000);
  EXPECT_FALSE(channels[0].HasData());
  EXPECT_TRUE(channels[0].correction.amplitude.empty());
  EXPECT_TRUE(CorrectionDesigner::LimitCurve(channels, kWide, 48000).amplitude.empty());

  // A flat measurement needs no correction, yet it must yield a limit curve: the curve depends on
  // where there is data, not on whether anything is corrected.
  const AFResponse measured = Curve(100, 1000, [](double) { return 0.0; });
  const auto some = CorrectionDesigner::Design(MeasuredProfile(measured, measured), AFResponse(), AFResponse(), 1.0f,
                                               {12, 0, 0}, 48000);
  const AFResponse limit = CorrectionDesigner::LimitCurve(some, {12, 0, 0}, 48000);
  ASSERT_FALSE(limit.amplitude.empty());
  EXPECT_GE(limit.amplitude.begin()->first, 100.0f);
  EXPECT_LE(limit.amplitude.rbegin()->first, 1000.0f);
  // The first point may lie slightly above 100 Hz, where the limit is still climbing, hence a
  // wider tolerance than in LimitCurveCorners.
  EXPECT_NEAR(limit.amplitude.begin()->second, 10.1f, 0.2f);
}

TEST(CorrectionDesignerTest, HeadroomCountsOffsetsOnlyWithBalance) {
  struct Case {
    bool kernels;
    std::array<float, 2> boost, offset;
    bool balance;
    float headroom;
  };
  // The headroom is the negated larger boost, with the offsets added first when balance is on. In
  // the third case the left channel drops to 6 - 4 = 2 dB, so the right one's 3 dB decides and the
  // result is -3. Without kernels it is 0, and when both channels only cut it is positive.
  const Case cases[] = {{false, {6, 3}, {-2, 0}, true, 0},
                        {true, {6, 3}, {-2, 0}, false, -6},
                        {true, {6, 3}, {-4, 0}, true, -3},
                        {true, {-1, -2}, {0, 0}, false, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(CorrectionDesigner::HeadroomLimit(c.kernels, c.boost, c.offset, c.balance), c.headroom);
  }
}

// Designed filters meet the requested correction within 0.5 dB from 20 Hz to 20 kHz.
TEST(CorrectionDesignerTest, DesignedMagnitudeMeetsTheCorrection) {
  const FirDesignParameters types[] = {{MinPhase, 0, 2000}, {LinearPhase, 1, 4000}, {MixedPhase, 0.38f, 4000}};
  ForEachCorrection([&](double rate, const AFResponse& correction) {
    for (const FirDesignParameters& p : types) {
      const FirKernel kernel = FirDesigner::Design(correction, p, rate);
      const KernelResponse response = FirDesigner::Evaluate(kernel, rate, CorrectionDesigner::DisplayGrid(rate));
      // The largest error is gathered first, so a poor filter reports one failure with its size
      // instead of one per frequency.
      float worst = 0.0f;
      for (const auto& [hz, db] : response.response.amplitude) {
        if (hz > 20000.0f) continue;
        worst = std::max(worst, std::fabs(db - InterpolateCurve(correction.amplitude, hz)));
      }
      EXPECT_LE(worst, 0.5f) << "type " << p.type;
    }
  });
}

// Narrow room modes (+-6 dB, Q 4 to 6 at 42 to 110 Hz) are sharper than the base lengths resolve in the
// bass, so they are met less closely than the broad bells. The worst error of each type over the rates,
// amounts and sets of modes is recorded as a property of the test, and held to the figure found with these
// lengths (1.63, 1.76 and 1.31 dB).
TEST(CorrectionDesignerTest, NarrowRoomModesAreMetWithinTheirFigures) {
  struct Type {
    FirDesignParameters parameters;
    const char* name;
    float bound;
  };
  // Each bound leaves a small margin over the error found, such as 1.8 for 1.63 dB. A change to
  // the designer that raises an error past its bound fails here even if the broad bells still
  // pass.
  const Type types[] = {{{MinPhase, 0, 2000}, "min_phase_worst_db", 1.8f},
                        {{LinearPhase, 1, 4000}, "linear_phase_worst_db", 1.9f},
                        {{MixedPhase, 0.38f, 4000}, "mixed_phase_worst_db", 1.5f}};
  const std::vector<std::vector<Bell>> modeSets = {
      {{42, 6, 4}, {68, -6, 5}, {110, 6, 6}},
      {{55, -6, 6}, {87, 6, 4}},
  };
  for (const Type& type : types) {
    // Kept outside the loops over rate, modes and amount, so a type gets one figure for all 12 of
    // its designs.
    float worst = 0.0f;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
      for (const std::vector<Bell>& modes : modeSets) {
        const AFResponse measured = MeasuredAgainst(modes);
        for (float amount : {1.0f, 0.5f}) {
          const auto channels = CorrectionDesigner::Design(MeasuredProfile(measured, measured), AFResponse(),
                                                           AFResponse(), amount, kWide, rate);
          const AFResponse& correction = channels[0].correction;
          const FirKernel kernel = FirDesigner::Design(correction, type.parameters, rate);
          const KernelResponse response = FirDesigner::Evaluate(kernel, rate, CorrectionDesigner::DisplayGrid(rate));
          for (const auto& [hz, db] : response.response.amplitude) {
            if (hz > 20000.0f) continue;
            worst = std::max(worst, std::fabs(db - InterpolateCurve(correction.amplitude, hz)));
          }
        }
      }
    }
    ::testing::Test::RecordProperty(type.name, std::to_string(worst));
    // Checked after the figure is recorded and without ending the test, so a type over its bound
    // still leaves its number and the remaining types still run.
    EXPECT_LE(worst, type.bound) << type.name;
  }
}

TEST(CorrectionDesignerTest, MinimumPhaseIsFrontLoadedAndLinearPhaseCentred) {
  ForEachCorrection([](double rate, const AFResponse& correction) {
    const FirKernel minimum = FirDesigner::Design(correction, {MinPhase, 0, 2000}, rate);
    std::size_t peak = 0;
    double total = 0, early = 0;
    for (std::size_t i = 0; i < minimum.taps.size(); ++i) {
      // The strict comparison keeps the earliest of equally large taps.
      if (std::fabs(minimum.taps[i]) > std::fabs(minimum.taps[peak])) peak = i;
      total += double(minimum.taps[i]) * minimum.taps[i];
      if (i < std::size_t(0.005 * rate)) early += double(minimum.taps[i]) * minimum.taps[i];
    }
    // The largest tap must fall within the first millisecond, 48 samples at 48 kHz, and nine
    // tenths of the energy within the first 5 ms, 240 samples.
    EXPECT_LT(peak, std::size_t(0.001 * rate));
    EXPECT_GE(early, 0.9 * total);

    const FirKernel linear = FirDesigner::Design(correction, {LinearPhase, 1, 4000}, rate);
    double weighted = 0, energy = 0;
    for (std::size_t i = 0; i < linear.taps.size(); ++i) {
      weighted += double(i) * linear.taps[i] * linear.taps[i];
      energy += double(linear.taps[i]) * linear.taps[i];
    }
    // Taps that are symmetric about the latency have their centre of energy there, so the mean
    // index weighted by energy is compared with it, to within 1 %.
    EXPECT_NEAR(weighted / energy, double(linear.latency), 0.01 * linear.latency);
  });
}

TEST(CorrectionDesignerTest, SimulatedResponseReachesTheTarget) {
  const double rate = 48000;
  const AFResponse measured = MeasuredAgainst({{1000, 6, 1}});
  const auto channels =
      CorrectionDesigner::Design(MeasuredProfile(measured, measured), AFResponse(), AFResponse(), 1.0f, kWide, rate);
  const FirKernel kernel = FirDesigner::Design(channels[0].correction, {MinPhase, 0, 2000}, rate);
  const KernelResponse filter = FirDesigner::Evaluate(kernel, rate, CorrectionDesigner::DisplayGrid(rate));
  // The measured dip, the levelling and the filter should cancel to the flat 0 dB target, so the
  // -2 dB passed here is all that remains.
  const AFResponse after = CorrectionDesigner::SimulatedResponse(channels[0], filter.response, -2.0f);
  ASSERT_EQ(after.amplitude.size(), filter.response.amplitude.size());
  for (const auto& [hz, db] : after.amplitude) {
    if (hz >= 30.0f && hz <= 15000.0f) {
      ASSERT_NEAR(db, -2.0f, 0.5f) << hz;
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP

namespace Kestrune::DSP {
namespace {

TEST(CorrectionDesignerTest, DesignFiltersForBothChannels) {
  const double rate = 48000;
  const CorrectionDesign none = CorrectionDesigner::DesignFilters(CFirConfigurator(), AFResponse(), AFResponse(), 1.0f,
                                                                  kWide, {MinPhase, 0, 2000}, rate);
  EXPECT_FALSE(none.HasKernels());
  EXPECT_TRUE(none.limitCurve.amplitude.empty());

  // The two channels need opposite corrections: the left dip has to be raised and the right peak
  // lowered.
  const CFirConfigurator profile = MeasuredProfile(MeasuredAgainst({{1000, 6, 1}}), MeasuredAgainst({{1000, -6, 1}}));
  const CorrectionDesign boost = CorrectionDesigner::DesignFilters(profile, AFResponse(), AFResponse(), 1.0f, kWide,
                                                                   {MixedPhase, 0.38f, 4000}, rate);
  ASSERT_TRUE(boost.HasKernels());
  for (int c = 0; c < 2; ++c) {
    // Length and latency must agree between the channels although their corrections differ, or one
    // side would arrive later. 831 / 4374 is 0.19, half of the 0.38 asked for.
    EXPECT_EQ(boost.kernels[c].taps.size(), 4374u);
    EXPECT_EQ(boost.kernels[c].latency, 831u);
    EXPECT_EQ(boost.responses[c].response.amplitude.size(), 256u);
    EXPECT_EQ(boost.responses[c].response.phase.size(), 256u);
  }
  // The levelled boost of the left channel peaks near +6 dB at 1 kHz, the right channel's cut near 0.
  EXPECT_NEAR(boost.responses[0].maxBoostDb, InterpolateCurve(boost.channels[0].correction.amplitude, 1000.0f), 0.3f);
  EXPECT_GT(boost.responses[0].maxBoostDb, boost.responses[1].maxBoostDb);

  const CorrectionDesign flat =
      CorrectionDesigner::DesignFilters(profile, AFResponse(), AFResponse(), 0.0f, kWide, {LinearPhase, 1, 4000}, rate);
  // An amount of zero still gives kernels, unlike a profile without data, so the signal keeps
  // passing through a filter.
  ASSERT_TRUE(flat.HasKernels());
  EXPECT_EQ(flat.responses[0].maxBoostDb, 0.0f);  // an exact delay
  // With kernels present and a boost of exactly 0 dB, no headroom is taken.
  EXPECT_EQ(CorrectionDesigner::HeadroomLimit(true, {flat.responses[0].maxBoostDb, flat.responses[1].maxBoostDb},
                                              {0, 0}, false),
            0.0f);
}

}  // namespace
}  // namespace Kestrune::DSP
