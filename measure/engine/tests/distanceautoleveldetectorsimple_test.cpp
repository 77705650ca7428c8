/*
 * Runs the simple distance detector in a simulated room with known speaker distances. It gathers
 * five accepted fixings per channel, reports its progress in steps of ten and brings its output
 * level near the target, and the tests follow all three through the callback and the getters.
 * Further tests cover an expected distance that rejects fixings, the log lines and dumps of debug
 * mode, a dropout, long bursts, and bursts that make the start fail.
 */
#include "measure/engine/distanceautoleveldetectorsimple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/shared/logger.h"
#include "core/shared/tests/loggedby.h"

#include "measure/engine/tests/simulatedroom.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Testing::CSimulatedRoom;
using Testing::CStartedDetector;
using Testing::CStatusLog;
using Testing::CTestSettings;
using Testing::DumpsNamed;
using Testing::StereoRoom;

// The tests change their own copy: pink level, debug mode or the length of the sine burst. The
// five fixings per channel that the progress check counts on depend on these values.
CTestSettings DetectorSettings() {
  CTestSettings settings;
  settings.SimpleModePeakTargetLevelDb = -20.0;
  settings.AutoLevelingSine = {-30.0, 1000.0, 20};
  settings.PinkLevel = 0.125;
  settings.PinkDelaySamples = 4410;
  settings.FixingDerivation = 5;
  settings.SimplePinkFixingError = 0.08;
  settings.SimpleErrorCount = 5;
  settings.SilenceThreshold = -90.0;
  return settings;
}

// Within one sample of the room's delay (0.77 cm at 44.1 kHz).
constexpr double kSampleTolerance = 1.0;

TEST(SimpleDistanceDetector, FindsEachSpeakersDistanceInTheRoom) {
  struct Case {
    double left, right;
    double pinkLevel;  // 0: sensitivities are no number without care
  };
  // The second case sets the pink level to zero, where a sensitivity derived by dividing by it
  // would be no number. It must still finish with the right distances.
  const Case cases[] = {{1.0, 1.0, 0.125}, {2.0, 3.5, 0.0}, {5.0, 4.2, 0.125}, {3.3, 1.7, 0.125}};
  double worstMetres = 0, worstSamples = 0, worstLevelDb = 0;
  for (const Case& c : cases) {
    CTestSettings settings = DetectorSettings();
    settings.PinkLevel = c.pinkLevel;
    CSimulatedRoom room(StereoRoom(c.left, c.right, -6.0, -70.0));
    SSynchronizationRecord sync;
    CStatusLog log;
    CStatusLog seen;  // the progress of each Running after a fixing's analysis, without repeats
    auto detector = std::make_shared<CDistanceAutoLevelDetectorSimple>(
        [&](IDistanceTest& test, ITest::CDetectionStatus status) {
          log.Add(status);
          const std::vector<int> got = seen.Get();
          // Keeps a progress value only when it differs from the last one kept: reports of 0, 10,
          // 10, 20 leave 10 and 20. Running reports before the first accepted fixing have progress
          // 0 and are left out.
          if (status == ITest::Running && test.GetStatus() > 0 && (got.empty() || got.back() != test.GetStatus())) {
            seen.Add(test.GetStatus());
          }
        },
        settings, room.Server(), &sync);
    // Before the first Start the status already reads Failed, so this value alone does not show
    // that a run has failed.
    EXPECT_EQ(detector->GetDetectionStatus(), ITest::Failed);
    detector->Start();
    ASSERT_TRUE(room.RunUntil([&] { return log.Has(ITest::Finished) || log.Has(ITest::Failed); }, 60.0))
        << c.left << "/" << c.right;
    ASSERT_TRUE(log.Has(ITest::Finished)) << c.left;
    const std::vector<size_t> offsets = detector->GetSignalOffsets();
    const std::vector<double> distances = detector->GetDistances();
    const double expected[2] = {c.left, c.right};
    for (size_t channel = 0; channel < 2; ++channel) {
      // The delay expected in samples: at about 0.77 cm each, 3.5 m is roughly 455 samples.
      const double samples = expected[channel] / Testing::kSpeedOfSound * Testing::kRoomRate;
      worstSamples = std::max(worstSamples, std::fabs(static_cast<double>(offsets[channel]) - samples));
      worstMetres = std::max(worstMetres, std::fabs(distances[channel] - expected[channel]));
      EXPECT_LE(std::fabs(static_cast<double>(offsets[channel]) - samples), kSampleTolerance)
          << c.left << " " << channel;
      EXPECT_LE(std::fabs(distances[channel] - expected[channel]),
                kSampleTolerance * Testing::kSpeedOfSound / Testing::kRoomRate)
          << c.left << " " << channel;
    }
    EXPECT_EQ(detector->GetStatus(), 100);
    // Progress 10 per accepted fixing until both channels have five.
    const std::vector<int> progress = seen.Get();
    // Two channels with five fixings make ten steps. Nine are required here, 10 to 90, because the
    // last step may arrive with Finished, which the callback does not collect; the check for 100
    // above covers it.
    ASSERT_GE(progress.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(progress[i], static_cast<int>(10 * (i + 1))) << i;
    EXPECT_EQ(detector->GetDetectionStatus(), ITest::Finished);
    // The detector writes its timing into the record the owner passed in, so the record has to
    // outlive the detector.
    EXPECT_TRUE(sync.TimeSet);
    // The burst's RMS at the microphone (a sine's, through the -6 dB room) within the 4 dB left alone.
    for (const double level : detector->GetOutputLevels()) {
      // Output level to RMS at the microphone: the room takes 6 dB (a factor of 0.501) and a
      // sine's RMS is its peak divided by the root of 2. A level of 0.282 gives 0.1, or -20 dB,
      // which is an error of 0.
      const double levelDb = 20 * std::log10(level * std::pow(10.0, -6.0 / 20) / std::sqrt(2.0)) -
                             settings.SimpleModePeakTargetLevelDb;
      worstLevelDb = std::max(worstLevelDb, std::fabs(levelDb));
      EXPECT_LT(std::fabs(levelDb), 4.0) << c.left;
    }
    // The comparison also fails for a value that is no number, since that equals nothing; this is
    // what the case with pink level zero relies on.
    for (const double s : detector->GetSensitivities()) EXPECT_EQ(s, 0.0);
    detector->Stop();
  }
  std::printf("simple detector: worst distance error %.4f m, %.2f samples, level %.2f dB\n", worstMetres,
              worstSamples, worstLevelDb);
}

TEST(SimpleDistanceDetector, ExpectedDistanceAndDebugOutput) {
  struct Case {
    double metres;
    bool finishes;
  };
  // 0.25 m from the expected 2.0 m is too far; 0.2 m is accepted.
  const Case cases[] = {{2.3, false}, {2.2, true}};
  for (const Case& c : cases) {
    CTestSettings settings = DetectorSettings();
    settings.DebugMode = true;
    CSimulatedRoom room(StereoRoom(c.metres, c.metres, -6.0, -70.0));
    SSynchronizationRecord sync;
    CStatusLog log;
    // Dumps of earlier cases or runs may still be in the folder, so the check below compares with
    // this count and not with zero.
    const size_t before = DumpsNamed("AFRSimple_");
    // The last argument is the expected distance in metres. Fixings too far from it are thrown
    // away, and the detector goes on measuring.
    auto detector = std::make_shared<CDistanceAutoLevelDetectorSimple>(log.Owner(), settings, room.Server(), &sync,
                                                                       std::nullopt, 2.0);
    const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
      detector->Start();
      // The result is not asserted, because the rejected distance never finishes and is meant to
      // use up the 8 seconds.
      room.RunUntil([&] { return log.Has(ITest::Finished); }, 8.0);
      // Stopping inside the capture ends the run that is still rejecting fixings, and what it logs
      // up to then belongs to the text.
      detector->Stop();
    });
    EXPECT_EQ(log.Has(ITest::Finished), c.finishes) << c.metres;
    // The message must appear in the rejected case and must be absent in the accepted one.
    EXPECT_EQ(text.find("Fixings cleared because of invalid recalibration distance") != std::string::npos, !c.finishes)
        << c.metres;
    // Log texts are matched letter for letter, so a change to the logged string has to be made
    // here as well.
    EXPECT_NE(text.find("DistanceAutoLevelDectectorSimple::Start()"), std::string::npos);
    EXPECT_NE(text.find("Fixing logic results.... FixingCount:"), std::string::npos);
    EXPECT_GT(DumpsNamed("AFRSimple_"), before);
    for (const char* prefix : {"Signal_RAW_", "Signal_in_RAW_"}) EXPECT_GT(DumpsNamed(prefix), 0u) << prefix;
  }
}

TEST(SimpleDistanceDetector, ADropoutRepeatsTheCycle) {
  // Same shared scenario as for the quick-sine detector, run here with the settings of this one.
  Testing::ExpectADropoutRepeatsTheCycle<CDistanceAutoLevelDetectorSimple>(DetectorSettings(), kSampleTolerance);
}

TEST(SimpleDistanceDetector, LongBurstsStillFinish) {
  // A 200 ms burst: a capture window of only offset + 50 ms would leave it under 1.8 x the whole RMS.
  CTestSettings settings = DetectorSettings();
  settings.AutoLevelingSine.Duration = 200;
  CStartedDetector<CDistanceAutoLevelDetectorSimple> run(StereoRoom(2.0, 3.0, -6.0, -70.0), settings);
  // Waits for Finished alone, so a detector that fails shows up as a timeout after 30 virtual
  // seconds.
  ASSERT_TRUE(run.room.RunUntil([&] { return run.log.Has(ITest::Finished); }, 30.0));
  const std::vector<size_t> offsets = run.detector->GetSignalOffsets();
  EXPECT_NEAR(static_cast<double>(offsets[0]), 2.0 / Testing::kSpeedOfSound * Testing::kRoomRate, kSampleTolerance);
  EXPECT_NEAR(static_cast<double>(offsets[1]), 3.0 / Testing::kSpeedOfSound * Testing::kRoomRate, kSampleTolerance);
  run.detector->Stop();
}

TEST(SimpleDistanceDetector, ABurstThatCannotBeBuiltFailsTheStart) {
  // No burst at all, and one of weeks (whose samples would not fit in memory): Failed, nothing played.
  for (const uint32_t durationMs : {0u, 4000000000u}) {
    CTestSettings settings = DetectorSettings();
    settings.AutoLevelingSine.Duration = durationMs;
    CSimulatedRoom room(StereoRoom(2.0, 3.0, -6.0, -70.0));
    CStatusLog log;
    auto detector = std::make_shared<CDistanceAutoLevelDetectorSimple>(log.Owner(), settings, room.Server(), nullptr);
    detector->Start();
    // Lets the whole half second pass, so that anything reported after the failure would be in the
    // log.
    room.RunUntil([] { return false; }, 0.5);
    // The list must hold exactly one entry. It is the real proof of the failure, as the status
    // checked next reads Failed even without a Start.
    EXPECT_EQ(log.Get(), std::vector<int>{ITest::Failed}) << durationMs;
    EXPECT_EQ(detector->GetDetectionStatus(), ITest::Failed) << durationMs;
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
