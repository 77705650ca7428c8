/*
 * Runs the quick-sine distance detector in a simulated stereo room whose speaker distances are
 * known, so its offsets and distances can be checked to a sample. Time is virtual: the detector's
 * reports arrive while RunUntil or AdvanceMilliseconds moves it on, through a callback on the
 * completion thread. Besides plain measurements, the tests stop, continue or drop the detector
 * around such a report, and start it with gaps it has to refuse.
 */
#include "measure/engine/distanceautoleveldetectorafrsimple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "measure/engine/tests/simulatedroom.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Testing::CSimulatedRoom;
using Testing::CStartedDetector;
using Testing::CStatusLog;
using Testing::CTestSettings;
using Testing::StereoRoom;

// A common base that the tests copy and then change, for instance in signal type or gap. The
// target of -20 dB is also what the level error below is measured against.
CTestSettings DetectorSettings() {
  CTestSettings settings;
  settings.SimpleModePeakTargetLevelDb = -20.0;
  settings.PinkDelaySamples = 4410;
  settings.FixingDerivation = 5;
  settings.SimplePinkFixingError = 0.08;
  settings.SilenceThreshold = -90.0;
  return settings;
}

// Largest error of an offset in samples. Distances are held to the same error, turned into metres
// by the speed of sound and the room's rate.
constexpr double kSampleTolerance = 1.0;

TEST(QuickSineDistanceDetector, FindsEachSpeakersDistanceInTheRoom) {
  struct Case {
    double left, right;
    int32_t signalType;
  };
  // Equal distances, each side once or more the farther one, and signal types 0, 1 and 2, so
  // swapped channels or a burst with a poor match would show.
  const Case cases[] = {{1.0, 1.0, 0}, {2.0, 3.5, 0}, {5.0, 4.2, 1}, {3.3, 1.7, 2}};
  double worstMetres = 0, worstSamples = 0, worstLevelDb = 0;
  for (const Case& c : cases) {
    CTestSettings settings = DetectorSettings();
    settings.SignalType = c.signalType;
    CStartedDetector<CDistanceAutoLevelDetectorAFRSimple> run(StereoRoom(c.left, c.right, -6.0, -70.0), settings);
    // Waiting for Failed as well ends a broken run at once, and the next assertion then tells the
    // two outcomes apart.
    ASSERT_TRUE(run.room.RunUntil([&] { return run.log.Has(ITest::Finished) || run.log.Has(ITest::Failed); }, 60.0))
        << c.left << "/" << c.right;
    ASSERT_TRUE(run.log.Has(ITest::Finished)) << c.left;
    EXPECT_FALSE(run.detector->IsRunning());
    const std::vector<size_t> offsets = run.detector->GetSignalOffsets();
    const std::vector<double> distances = run.detector->GetDistances();
    const double expected[2] = {c.left, c.right};
    for (size_t channel = 0; channel < 2; ++channel) {
      // Metres to samples of delay: at about 0.77 cm per sample, 2.0 m is roughly 260 samples.
      const double samples = expected[channel] / Testing::kSpeedOfSound * Testing::kRoomRate;
      worstSamples = std::max(worstSamples, std::fabs(static_cast<double>(offsets[channel]) - samples));
      worstMetres = std::max(worstMetres, std::fabs(distances[channel] - expected[channel]));
      EXPECT_LE(std::fabs(static_cast<double>(offsets[channel]) - samples), kSampleTolerance)
          << c.left << " " << channel;
      EXPECT_LE(std::fabs(distances[channel] - expected[channel]),
                kSampleTolerance * Testing::kSpeedOfSound / Testing::kRoomRate)
          << c.left << " " << channel;
      // The first consistent cycle is accepted whatever its level: the bursts' RMS is only reported.
      ASSERT_GT(run.detector->GetSensitivities()[channel], 0.0);
      // The sensitivity is a linear level: 0.1 is -20 dB, which is an error of 0 against the
      // target. The assertion above keeps the logarithm away from zero.
      const double levelDb =
          20 * std::log10(run.detector->GetSensitivities()[channel]) - settings.SimpleModePeakTargetLevelDb;
      worstLevelDb = std::max(worstLevelDb, std::fabs(levelDb));
    }
  }
  std::printf("quick-sine detector: worst distance error %.4f m, %.2f samples, level %.2f dB\n", worstMetres,
              worstSamples, worstLevelDb);
}

TEST(QuickSineDistanceDetector, OffsetsBeforeTheLagGiveNoDistance) {
  const CTestSettings settings = DetectorSettings();
  CSimulatedRoom room(StereoRoom(2.0, 3.0, -6.0, -70.0));
  SSynchronizationRecord sync;
  // The speakers at 2 and 3 m answer after roughly 260 and 390 samples, so both offsets lie far
  // before this lag.
  sync.InputLag = 10000;  // beyond both speakers
  CStatusLog log;
  std::shared_ptr<CDistanceAutoLevelDetectorAFRSimple> detector;
  // The owner stops the detector from its callback, on the completion thread.
  detector = std::make_shared<CDistanceAutoLevelDetectorAFRSimple>(
      [&](IDistanceTest& test, ITest::CDetectionStatus status) {
        log.Add(status);
        test.Stop();
      },
      settings, room.Server(), &sync);
  detector->Start();
  ASSERT_TRUE(room.RunUntil([&] { return !log.Get().empty(); }, 10.0));
  // More virtual time after the Stop shows that no second report follows the first.
  room.Machine().AdvanceMilliseconds(2000);
  EXPECT_EQ(log.Get(), std::vector<int>{ITest::SignalBeforeLag});
  EXPECT_FALSE(detector->IsRunning());
  // The distances stay at zero although the offsets themselves were found, as the next check
  // shows.
  EXPECT_EQ(detector->GetDistances(), (std::vector<double>{0.0, 0.0}));
  const std::vector<size_t> offsets = detector->GetSignalOffsets();
  EXPECT_NEAR(static_cast<double>(offsets[0]), 2.0 / Testing::kSpeedOfSound * Testing::kRoomRate, kSampleTolerance);
  // Found but early: the levels move toward the target all the same.
  EXPECT_GT(detector->GetSensitivities()[0], 0.0);
  detector.reset();
}

TEST(QuickSineDistanceDetector, ADropoutRepeatsTheCycle) {
  // The scenario is shared with the simple detector's test; the settings and the tolerance are
  // what this detector adds.
  Testing::ExpectADropoutRepeatsTheCycle<CDistanceAutoLevelDetectorAFRSimple>(DetectorSettings(), kSampleTolerance);
}

TEST(QuickSineDistanceDetector, ContinueDetectionAfterAResult) {
  const CTestSettings settings = DetectorSettings();
  CStartedDetector<CDistanceAutoLevelDetectorAFRSimple> run(StereoRoom(1.5, 2.5, -6.0, -70.0), settings);
  ASSERT_TRUE(run.room.RunUntil([&] { return run.log.Has(ITest::Finished); }, 30.0));
  // Finished is already in the log, so a wait for that status would end at once. The number of
  // reports tells the second result from the first.
  const size_t reports = run.log.Get().size();
  run.detector->ContinueDetection();
  EXPECT_TRUE(run.detector->IsRunning());
  run.detector->ContinueDetection();  // running: nothing
  // Both conditions are needed: a new report alone could be seen while the detector is still
  // running.
  ASSERT_TRUE(run.room.RunUntil([&] { return run.log.Get().size() > reports && !run.detector->IsRunning(); }, 30.0));
  EXPECT_EQ(run.log.Get().back(), ITest::Finished);
  const std::vector<size_t> offsets = run.detector->GetSignalOffsets();
  EXPECT_NEAR(static_cast<double>(offsets[1]), 2.5 / Testing::kSpeedOfSound * Testing::kRoomRate, kSampleTolerance);
  EXPECT_EQ(run.detector->GetStatus(), 0);
  // This detector keeps returning Running here even after a result, unlike the simple one, which
  // returns Finished. Whoever needs the outcome has to take it from the callback.
  EXPECT_EQ(run.detector->GetDetectionStatus(), ITest::Running);
}

TEST(QuickSineDistanceDetector, AnOwnerDroppingTheDetectorFromItsCallbackEndsIt) {
  const CTestSettings settings = DetectorSettings();
  CSimulatedRoom room(StereoRoom(2.0, 3.0, -6.0, -70.0));
  SSynchronizationRecord sync;
  CStatusLog log;
  std::shared_ptr<CDistanceAutoLevelDetectorAFRSimple> detector;
  detector = std::make_shared<CDistanceAutoLevelDetectorAFRSimple>(
      [&](IDistanceTest&, ITest::CDetectionStatus status) {
        log.Add(status);
        // Releases the owner's only reference while the detector is still inside its callback, so
        // the detector must stay alive by other means until the callback returns.
        detector.reset();  // without a Stop
      },
      settings, room.Server(), &sync);
  // Watches the detector without keeping it alive; it expires once the last holder, inside or
  // outside the detector, lets go.
  const std::weak_ptr<CDistanceAutoLevelDetectorAFRSimple> weak = detector;
  detector->Start();  // reports come once virtual time runs: nothing races this call
  ASSERT_TRUE(room.RunUntil([&] { return !log.Get().empty(); }, 10.0));
  // Long enough in virtual time for further cycles, which would show up as additional reports.
  room.Machine().AdvanceMilliseconds(3000);
  room.Machine().Settle();
  EXPECT_EQ(log.Get().size(), 1u) << "no owner is left to hear of later cycles";
  EXPECT_TRUE(weak.expired());
}

TEST(QuickSineDistanceDetector, AGapThatCannotBeBuiltFailsTheStart) {
  // Gaps of hours or no number at all, from the settings or the owner: Failed, nothing played.
  struct Case {
    uint32_t samples;
    std::optional<double> seconds;
  };
  // The first two gaps come from the settings: 2147483647 samples are about 13.5 hours at 44.1
  // kHz, and 4000000000 no longer fits a signed 32-bit number. The others keep the 4410 samples
  // that work elsewhere, so there the seconds passed by the owner must cause the failure.
  const Case cases[] = {{2147483647u, std::nullopt}, {4000000000u, std::nullopt}, {4410, 1e12}, {4410, std::nan("")},
                        {4410, 3600.0}};
  for (const Case& c : cases) {
    CTestSettings settings = DetectorSettings();
    settings.PinkDelaySamples = c.samples;
    CSimulatedRoom room(StereoRoom(2.0, 3.0, -6.0, -70.0));
    CStatusLog log;
    auto detector =
        std::make_shared<CDistanceAutoLevelDetectorAFRSimple>(log.Owner(), settings, room.Server(), nullptr, c.seconds);
    detector->Start();
    // The condition is never true, so the full half second passes and a late second report would
    // be caught too.
    room.RunUntil([] { return false; }, 0.5);
    EXPECT_EQ(log.Get(), std::vector<int>{ITest::Failed}) << c.samples << " " << c.seconds.value_or(0);
    EXPECT_FALSE(detector->IsRunning());
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
