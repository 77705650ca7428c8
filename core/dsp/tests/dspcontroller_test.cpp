/*
 * Checks that CDspController turns a preset into engine settings, reports what changed and returns
 * the curves for display. A test writes a small profile to disk, applies a preset that points to
 * it, and reads the result from the engine, the queued design or GetCalibrationCurves.
 * ApplyPresetConfig takes the new preset and the one applied before it, and may lower the gain in
 * the new one, so tests that apply several in a row must pass the previous one as it was left. The
 * fixture shares only a folder, removed after the test.
 */
#include "core/dsp/dspcontroller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "core/dsp/targetcurves.h"
#include "core/dsp/tests/eqbblobbuilder.h"
#include "core/shared/logger.h"
#include "core/shared/tests/loggedby.h"

namespace Kestrune::DSP {
namespace {

using Kestrune::Testing::LoggedBy;
using Testing::EqbBlobBuilder;

// Gives each test its own folder for profile files. The process id and the test name are both part
// of its path, so tests run in parallel processes do not overwrite each other's profiles.
class DspControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("dspcontroller_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A profile stream with measured responses and the given record levels and META pairs.
  std::string WriteProfile(const std::string& name, double leftLevel, double rightLevel,
                           const std::vector<std::pair<std::string, std::string>>& meta = {}) {
    // Relative to 1 kHz the response falls by 3 dB in the bass and 6 dB in the treble, so a flat
    // target asks for a boost at both ends.
    const std::vector<EqbPoint> measured = {{20, -3, 0}, {1000, 0, 0}, {20000, -6, 0}};
    EqbBlobBuilder builder;
    // Records 1 and 2 carry the channel levels and 3 and 4 the measured responses. The last two
    // hold +2 and -2 dB at 100 Hz, and CalibrationCurvesInOrder expects the +2 as the upper error
    // band.
    builder.Int32(6)
        .Record(1, leftLevel, 0.5, {})
        .Record(2, rightLevel, 0.25, {})
        .Record(3, 0, 0, measured)
        .Record(4, 0, 0, measured)
        .Record(6, 0, 0, {{100, 2, 0}})
        .Record(6, 0, 0, {{100, -2, 0}})
        .Meta(meta);
    const std::vector<uint8_t> blob = builder.Plain();
    const std::filesystem::path path = folder_ / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned and loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());
    return path.string();
  }

  std::filesystem::path folder_;
};

TEST_F(DspControllerTest, VolumeLevelIsClamped) {
  struct Case {
    float in, out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The order tells clamping from ignoring: NaN comes after a case that leaves 0, so a result of 1
  // shows that NaN sets the full level and does not just keep the old one.
  const Case cases[] = {{1.5f, 1.0f},  {1.0f, 1.0f},          {0.25f, 0.25f}, {0.0f, 0.0f},
                        {-1.0f, 0.0f}, {std::nanf(""), 1.0f}, {inf, 1.0f},    {-inf, 0.0f}};
  CDspController controller(0);
  // A new controller plays at full level before anything is set.
  EXPECT_EQ(controller.volumeLevel.load(), 1.0f);
  for (const Case& c : cases) {
    controller.SetVolumeLevel(c.in);
    EXPECT_EQ(controller.volumeLevel.load(), c.out) << c.in;
  }
}

TEST_F(DspControllerTest, FilterTypeMapping) {
  struct Case {
    int type;
    float linearity;
    FirDesignParameters expected;
  };
  // Types 0 and 1 ignore the linearity given. For the others, values up to 1 are fractions and
  // larger ones percentages, so 0.5 and 50 both give 0.5. Zero, negative values and those above
  // 100 fall back to 0.38, and the unknown type 7 is treated as mixed phase.
  const Case cases[] = {
      {0, 0.5f, {MinPhase, 0.0f, 2000}},     {1, 0.5f, {LinearPhase, 1.0f, 4000}},
      {2, 0.0f, {MixedPhase, 0.38f, 4000}},  {2, 0.5f, {MixedPhase, 0.5f, 4000}},
      {2, 1.0f, {MixedPhase, 1.0f, 4000}},   {2, 50.0f, {MixedPhase, 0.5f, 4000}},
      {2, 100.0f, {MixedPhase, 1.0f, 4000}}, {2, 150.0f, {MixedPhase, 0.38f, 4000}},
      {2, -0.5f, {MixedPhase, 0.38f, 4000}}, {7, 0.2f, {MixedPhase, 0.2f, 4000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterParametersFor(c.type, c.linearity), c.expected) << c.type << " " << c.linearity;
  }
}

TEST_F(DspControllerTest, ChangeFlagsFollowTheFieldsThatDiffer) {
  CDspController controller(0);
  DspPresetSettings first;
  first.IsKAEnabled = true;
  first.ProfilePath = WriteProfile("p.eqb", -2, 0);
  // With no earlier preset to compare with, both flags are set: something changed, and so did the
  // curves.
  EXPECT_EQ(controller.ApplyPresetConfig(first, std::nullopt), std::make_pair(true, true));
  // Copied after the call, because ApplyPresetConfig may write to the preset it is given.
  const DspPresetSettings applied = first;

  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(DspPresetSettings&);
    bool curves;
  };
  // The last column says whether the displayed curves must be fetched again. Gain, mono and
  // headroom are changes that leave them alone; the fields after those affect the curves.
  const Case cases[] = {
      {"nothing", [](DspPresetSettings&) {}, false},
      {"gain", [](DspPresetSettings& p) { p.GainValue = -3; }, false},
      {"mono", [](DspPresetSettings& p) { p.IsMonoEnabled = true; }, false},
      {"headroom", [](DspPresetSettings& p) { p.IsHeadroomEnabled = true; }, false},
      {"dry/wet", [](DspPresetSettings& p) { p.DryWetValue = 50; }, true},
      {"listening spot", [](DspPresetSettings& p) { p.IsListeningSpotEnabled = true; }, true},
      {"correction on", [](DspPresetSettings& p) { p.IsKAEnabled = false; }, true},
      {"filter", [](DspPresetSettings& p) { p.FilterType = 1; }, true},
      {"linearity", [](DspPresetSettings& p) { p.CustomLinearity = 0.5f; }, true},
      {"limits", [](DspPresetSettings& p) { p.LimitControlsMaxLow = 6; }, true},
      {"target", [](DspPresetSettings& p) { p.IsPredefinedTargetCurveNameEnabled = true; }, true},
      {"boost", [](DspPresetSettings& p) { p.BoostValue = 3; }, true},
      {"mode", [](DspPresetSettings& p) { p.DSPMode = 1; }, true},
      {"profile", [](DspPresetSettings& p) { p.ProfilePath.clear(); }, true},
  };
  for (const Case& c : cases) {
    DspPresetSettings next = applied;
    c.change(next);
    // Worked out before the call, which may lower the gain in `next` and so hide or create a
    // difference.
    const bool any = !(next == applied);
    EXPECT_EQ(controller.ApplyPresetConfig(next, applied), std::make_pair(any, c.curves)) << c.name;
    // Back to the applied preset, so each case starts from the same engine state.
    DspPresetSettings back = applied;
    controller.ApplyPresetConfig(back, next);
  }
}

TEST_F(DspControllerTest, PresetReachesTheEngine) {
  CDspController controller(0);
  DspPresetSettings preset;
  preset.ProfilePath = WriteProfile("p.eqb", -2, 0);
  preset.IsKAEnabled = false;
  preset.IsListeningSpotEnabled = true;
  preset.IsMonoEnabled = true;
  preset.GainValue = -4.5f;
  controller.ApplyPresetConfig(preset, std::nullopt);
  StreamProcessor& engine = controller.streamProcessor;
  // Bypass follows from IsKAEnabled being off. The profile is still loaded, as the levels read
  // below show.
  EXPECT_TRUE(engine.GetBypass());
  EXPECT_TRUE(engine.IsChannelBalanceEnabled());
  EXPECT_EQ(engine.GetOutputGain(), -4.5f);
  // Switching the correction off does not reduce the queued amount: the default DryWetValue gives
  // the full 1.0.
  EXPECT_EQ(engine.GetImplementation().Queued().amount, 1.0f);
  const SLatencyInfo latency = engine.GetLatencyInfo();
  EXPECT_NEAR(latency.leftLevelDb, -2.0f, 1e-4);
  EXPECT_NEAR(latency.rightLevelDb, 0.0f, 1e-4);
  EXPECT_EQ(preset.GainValue, -4.5f);

  // A profile that cannot be read, or none, removes the correction and is logged as a warning.
  struct Case {
    std::string path;
    int logLevel;
    bool logged;
  };
  // The empty path runs at two log levels: the warning appears at Warning and is filtered out at
  // Error, while the correction has to go in both.
  const Case cases[] = {{(folder_ / "gone.eqb").string(), LogLevel::Warning, true},
                        {"", LogLevel::Warning, true},
                        {"", LogLevel::Error, false}};
  for (const Case& c : cases) {
    // Makes sure the profile is loaded again at the start of each case; otherwise the zero level
    // checked below could be left over from the case before.
    ASSERT_NEAR(engine.GetLatencyInfo().leftLevelDb, -2.0f, 1e-4) << c.path;
    DspPresetSettings failed = preset;
    failed.ProfilePath = c.path;
    const std::string log = LoggedBy(c.logLevel, [&] { controller.ApplyPresetConfig(failed, preset); });
    // The whole end of the line is matched, with path, result code and line break. For an empty
    // path that leaves two spaces before the bracket.
    EXPECT_EQ(log.find("] Failed to load calibration profile " + c.path + " (-1)\n") != std::string::npos, c.logged)
        << "'" << c.path << "' at level " << c.logLevel << ": " << log;
    // The levels and the measured response of the earlier profile must be gone, not kept in place
    // of the one that failed.
    EXPECT_EQ(engine.GetLatencyInfo().leftLevelDb, 0.0f) << c.path;
    EXPECT_TRUE(engine.GetLeftMeasuredResponse().amplitude.empty()) << c.path;
    DspPresetSettings back = preset;
    controller.ApplyPresetConfig(back, failed);
  }
}

TEST_F(DspControllerTest, AvoidClippingLowersTheStoredGain) {
  struct Case {
    bool headroom;
    float gain, expected;
  };
  // Without a correction filter the headroom limit is 0 dB.
  const Case cases[] = {{true, 3.0f, 0.0f}, {true, -2.0f, -2.0f}, {false, 3.0f, 3.0f}};
  for (const Case& c : cases) {
    CDspController controller(0);
    DspPresetSettings preset;
    preset.IsHeadroomEnabled = c.headroom;
    preset.GainValue = c.gain;
    controller.ApplyPresetConfig(preset, std::nullopt);
    // The preset is the caller's own object, so the lowered gain is read back from it and must
    // equal what the engine uses.
    EXPECT_EQ(preset.GainValue, c.expected) << c.headroom << " " << c.gain;
    EXPECT_EQ(controller.streamProcessor.GetOutputGain(), c.expected);
  }
}

TEST_F(DspControllerTest, ProfileBoostLowersTheGainAndShapesTheCurves) {
  CDspController controller(0);
  controller.streamProcessor.SetEnabled(true);
  DspPresetSettings preset;
  preset.IsKAEnabled = true;
  preset.IsHeadroomEnabled = true;
  preset.ProfilePath = WriteProfile("boost.eqb", -2, 0);
  controller.ApplyPresetConfig(preset, std::nullopt);
  StreamProcessor& engine = controller.streamProcessor;
  EXPECT_LT(preset.GainValue, -1.0f);  // the correction boosts the treble
  // Stored gain, engine gain and headroom limit must be one and the same number, hence the exact
  // comparisons.
  EXPECT_EQ(preset.GainValue, engine.GetOutputGain());
  EXPECT_EQ(preset.GainValue, engine.GetHeadroomLimit());
  EXPECT_TRUE(engine.GetProcessChain().GetEnableMask() & Processor::StageBits::FirCorrection);
  EXPECT_TRUE(engine.HasLimitCurve());

  const std::vector<CalibrationCurve> curves = controller.GetCalibrationCurves();
  // For this profile the list starts with the limits, followed by the left channel's calibration,
  // simulated, before and phase curves at indices 1 to 4.
  const AFResponse& calibration = curves[1].values;
  ASSERT_EQ(calibration.amplitude.size(), 256u);
  // The gain was lowered by exactly the largest boost, so the peak of the calibration curve is its
  // negative: a peak of 4 dB would give a gain of -4 dB.
  EXPECT_NEAR(calibration.maximum, -preset.GainValue, 0.1f);
  const AFResponse& phase = curves[4].values;
  ASSERT_EQ(phase.amplitude.size(), 256u);
  // Phase is shown wrapped to half a turn either way, so no point may lie beyond 180 degrees.
  for (const auto& [hz, degrees] : phase.amplitude) ASSERT_LE(std::fabs(degrees), 180.0f) << hz;
  // After correction the levelled response is flat where the correction is not limited.
  EXPECT_NEAR(InterpolateCurve(curves[2].values.amplitude, 1000.0f),
              InterpolateCurve(curves[2].values.amplitude, 4000.0f), 0.5f);

  // A zero correction amount makes the filter an exact delay, which costs no headroom.
  DspPresetSettings dry = preset;
  dry.DryWetValue = 0;
  // The copy carries the gain already lowered for the boost. It has to be set back to 0, because
  // the limit never raises a gain and the check below would fail.
  dry.GainValue = 0.0f;
  controller.ApplyPresetConfig(dry, preset);
  EXPECT_EQ(dry.GainValue, 0.0f);
}

TEST_F(DspControllerTest, BalanceAddsTheLevelOffsetsToTheDesignedCurves) {
  CDspController controller(0);
  DspPresetSettings preset;
  preset.IsKAEnabled = true;
  preset.ProfilePath = WriteProfile("levels.eqb", -2, 0);
  controller.ApplyPresetConfig(preset, std::nullopt);
  // Held by value, so these curves still show the state without balance after the second preset is
  // applied.
  const std::vector<CalibrationCurve> plain = controller.GetCalibrationCurves();
  DspPresetSettings balanced = preset;
  balanced.IsListeningSpotEnabled = true;
  controller.ApplyPresetConfig(balanced, preset);
  const std::vector<CalibrationCurve> shifted = controller.GetCalibrationCurves();
  struct Case {
    std::size_t index;  // Calibration and SimulatedAfter of each channel
    float offset;
  };
  // Indices 1 and 2 belong to the left channel and 5 and 6 to the right. The profile's levels are
  // -2 and 0 dB, so only the left curves may move.
  for (const Case& c : {Case{1, -2.0f}, Case{2, -2.0f}, Case{5, 0.0f}, Case{6, 0.0f}}) {
    const auto& before = plain[c.index].values.amplitude;
    const auto& after = shifted[c.index].values.amplitude;
    ASSERT_EQ(before.size(), after.size()) << c.index;
    ASSERT_FALSE(before.empty()) << c.index;
    for (const auto& [hz, db] : before) ASSERT_NEAR(after.at(hz), db + c.offset, 1e-4) << c.index << " " << hz;
  }
}

TEST_F(DspControllerTest, TargetChoice) {
  struct Case {
    bool boostAndTilt, predefined;
    AFResponse expected;
  };
  // Boost and tilt win when both options are on. The third case sets no curve name, so it also
  // checks which one a preset has by default. With neither option the target is empty.
  const Case cases[] = {
      {true, true, MakeBoostAndTiltTarget(4, -2)},
      {true, false, MakeBoostAndTiltTarget(4, -2)},
      {false, true, FindPredefinedTarget("B&K 1974 Speaker Target")},
      {false, false, AFResponse()},
  };
  for (const Case& c : cases) {
    CDspController controller(0);
    DspPresetSettings preset;
    preset.IsBoostAndTiltEnabled = c.boostAndTilt;
    preset.BoostValue = 4;
    preset.TiltValue = -2;
    preset.IsPredefinedTargetCurveNameEnabled = c.predefined;
    controller.ApplyPresetConfig(preset, std::nullopt);
    const auto& queued = controller.streamProcessor.GetImplementation().Queued();
    // One target serves both channels, so the two queued entries are compared with the same curve.
    EXPECT_EQ(queued.target[0].amplitude, c.expected.amplitude) << c.boostAndTilt << c.predefined;
    EXPECT_EQ(queued.target[1].amplitude, c.expected.amplitude) << c.boostAndTilt << c.predefined;
  }
}

TEST_F(DspControllerTest, SampleRateReappliesTheLastFilter) {
  CDspController controller(0);
  DspPresetSettings preset;
  preset.FilterType = 2;
  preset.CustomLinearity = 25;
  controller.ApplyPresetConfig(preset, std::nullopt);
  // SetSampleRate is given only a rate, so the preset whose filter it applies again has to be in
  // lastPreset beforehand.
  controller.lastPreset = preset;
  controller.SetSampleRate(96000);
  const auto& queued = controller.streamProcessor.GetImplementation().Queued();
  EXPECT_EQ(queued.sampleRate, 96000u);
  // The linearity of 25 is read as a percentage again, giving 0.25: the new rate must go through
  // the same mapping as a preset.
  EXPECT_EQ(queued.filter, (FirDesignParameters{MixedPhase, 0.25f, 4000}));
}

TEST_F(DspControllerTest, CalibrationCurvesInOrder) {
  using T = CurveType;
  using C = CurveChannel;
  struct Case {
    const char* name;
    int mode;
    std::vector<std::pair<std::string, std::string>> meta;
    std::vector<std::pair<T, C>> expected;
  };
  const std::vector<std::pair<T, C>> stereo = {
      {T::Limits, C::None}, {T::Calibration, C::Left},  {T::SimulatedAfter, C::Left},  {T::Before, C::Left},
      {T::Phase, C::Left},  {T::Calibration, C::Right}, {T::SimulatedAfter, C::Right}, {T::Before, C::Right},
      {T::Phase, C::Right}, {T::Target, C::None}};
  // An averaged profile has one set of curves that belongs to no channel, and adds the two error
  // bands before the target.
  const std::vector<std::pair<T, C>> averaged = {
      {T::Limits, C::None}, {T::Calibration, C::None},    {T::SimulatedAfter, C::None}, {T::Before, C::None},
      {T::Phase, C::None},  {T::UpperErrorBand, C::None}, {T::LowerErrorBand, C::None}, {T::Target, C::None}};
  // The single set needs both mode 1 and the average mark. The first case carries the mark in mode
  // 0 and still gets both channels.
  const Case cases[] = {
      {"loudspeakers", 0, {{"META_IsAverage", "true"}}, stereo},
      {"individual headphone", 1, {{"META_IsIndividual", "true"}}, stereo},
      {"averaged headphone", 1, {{"META_IsAverage", "true"}}, averaged},
  };
  for (const Case& c : cases) {
    CDspController controller(c.mode);
    DspPresetSettings preset;
    preset.DSPMode = c.mode;
    preset.ProfilePath = WriteProfile("c.eqb", -2, 0, c.meta);
    controller.ApplyPresetConfig(preset, std::nullopt);
    const std::vector<CalibrationCurve> curves = controller.GetCalibrationCurves();
    std::vector<std::pair<T, C>> order;
    for (const CalibrationCurve& curve : curves) order.emplace_back(curve.type, curve.channel);
    EXPECT_EQ(order, c.expected) << c.name;
    // Before is the measured response lowered by the channel's level offset (-2 dB on the left).
    const AFResponse& before = curves[3].values;
    // Index 3 is the Before curve in both orders. It keeps the three measured points instead of
    // being resampled to the display grid, and at 1 kHz it reads 0 - (-2) = 2 dB.
    ASSERT_EQ(before.amplitude.size(), 3u) << c.name;
    EXPECT_NEAR(before.amplitude.at(1000.0f), 2.0f, 1e-4) << c.name;
    // Only the averaged list has a band at index 5; in the stereo list that place holds the right
    // channel's calibration.
    if (c.expected == averaged) {
      EXPECT_EQ(curves[5].values.amplitude.at(100.0f), 2.0f);  // the upper band
    }
  }
}

}  // namespace
}  // namespace Kestrune::DSP
