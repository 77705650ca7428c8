/*
 * Runs the whole sub sweep measurement in virtual time, with sound going from the speakers through
 * a simulated room to the microphone. A test builds settings, a room and a runner, starts the
 * measurement itself, and then lets the runner advance time until a final status arrives. Status
 * callbacks are stored with the progress of that moment, and the tests compare this sequence with
 * the one the room should cause. Rooms that are too loud, silent or disturbed for one cycle bring
 * out the failure and repeat paths.
 */
#include "measure/engine/subsweeptest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/shared/exception.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/tests/roomresponse.h"
#include "measure/engine/tests/simulatedroom.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Testing::CSimulatedRoom;
using Testing::CTestSettings;
using Testing::TapAt;

CTestSettings SubsweepSettings() {
  CTestSettings settings;
  settings.SubSweep = {700, 20, 21, 160, -1.0, -16.0, -9.0};
  // This lies 20 dB under the -70 dBFS noise of RoomOf, so noise alone is not taken for silence;
  // the silence test needs a room without noise.
  settings.SilenceThreshold = -90.0;
  return settings;
}

// A +6 dB peak of Q 1 at 60 Hz (a room mode), as 8192 taps at the room's rate.
std::vector<double> RoomMode() {
  // The gain is the square root of the peak's factor, because it enters numerator and denominator:
  // 10^(6/40) is 1.41, and its square 2.0 is +6 dB at 60 Hz.
  const double rate = Testing::kRoomRate, f0 = 60.0, q = 1.0, gain = std::pow(10.0, 6.0 / 40.0);
  const double w = 2 * M_PI * f0 / rate, alpha = std::sin(w) / (2 * q);
  const double b0 = 1 + alpha * gain, b1 = -2 * std::cos(w), b2 = 1 - alpha * gain;
  const double a0 = 1 + alpha / gain, a1 = -2 * std::cos(w), a2 = 1 - alpha / gain;
  std::vector<double> impulse(8192);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // The filter's difference equation is fed a single 1 and then zeros. By the last of the 8192
  // taps, 186 ms on, the ringing has decayed by more than 200 dB, so cutting it there does not
  // disturb the comparison.
  for (size_t n = 0; n < impulse.size(); ++n) {
    const double x = n == 0 ? 1.0 : 0.0;
    const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    // The older value must be shifted before the newer one is overwritten.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    impulse[n] = y;
  }
  return impulse;
}

Platform::Sim::Room RoomOf(double gainDb, std::vector<double> impulse = {}) {
  Platform::Sim::Room room;
  // Only output channel 0 has a path to the microphone. At 2.5 m the sound arrives about 324
  // samples late.
  room.taps = {TapAt(0, 2.5, gainDb, std::move(impulse))};
  room.noise = {Platform::Sim::RoomNoise::Colour::Pink, -70.0, 3};
  return room;
}

// What the owner saw: each status with the progress at that moment.
struct SReport {
  int status, progress;
};

// Owns one measurement and records its reports. It does not start it, so a test can still prepare
// the room; the room must outlive the runner.
class CSubsweepRun {
 public:
  CSubsweepRun(CSimulatedRoom& room, const CTestSettings& settings, std::vector<double> levels = {0.2, 0.0})
      : room_(room) {
    // The callback reads `test`, which is empty until this assignment is done. No report may
    // therefore come before the constructor ends, and Start is left to the caller.
    test = std::make_shared<CSubsweepTest>(
        [this](IFFTResponseTest&, ITest::CDetectionStatus status) {
          std::lock_guard lock(mutex_);
          reports_.push_back({status, test->GetStatus()});
        },
        settings, room.Server(), std::nullopt, std::move(levels), std::vector<size_t>{110, 0});
  }
  // Members are destroyed in reverse order, `mutex_` and `reports_` before `test`, and the
  // callback uses all three. The measurement is stopped here while they still exist.
  ~CSubsweepRun() { test->Stop(); }

  // Runs until Finished or Failed; `between` is called with the number of analysed reports so far.
  bool Run(const std::function<void(size_t)>& between = {}) {
    // Kept outside the condition, which is evaluated many times, so each report is handled once in
    // a run.
    size_t seen = 0;
    return room_.RunUntil(
        [&] {
          // Works on a copy, so `between` is called without the mutex held and may itself ask for
          // the reports.
          const std::vector<SReport> got = Reports();
          for (; seen < got.size(); ++seen) {
            // The final report ends the run without a call to `between`. If none comes within 60
            // virtual seconds, Run returns false.
            if (got[seen].status == ITest::Finished || got[seen].status == ITest::Failed) return true;
            if (between) between(seen + 1);
          }
          return false;
        },
        60.0);
  }
  std::vector<SReport> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<int> Statuses() {
    std::vector<int> statuses;
    for (const SReport& r : Reports()) statuses.push_back(r.status);
    return statuses;
  }

  std::shared_ptr<CSubsweepTest> test;

 private:
  CSimulatedRoom& room_;
  std::mutex mutex_;
  std::vector<SReport> reports_;
};

TEST(SubsweepTest, OnlyOneChannelAtATime) {
  const CTestSettings settings = SubsweepSettings();
  CSimulatedRoom room(RoomOf(0.0));
  ExpectException(
      [&] {
        CSubsweepTest test([](IFFTResponseTest&, ITest::CDetectionStatus) {}, settings, room.Server(), std::nullopt,
                           {0.1, 0.1}, {0, 0});
      },
      "Test is suitable only for single channel testing", UnexpectedError);
  // No loud channel at all is accepted; only a second one is refused. Before Start the status
  // already reads Running, with progress 0.
  CSubsweepTest silent([](IFFTResponseTest&, ITest::CDetectionStatus) {}, settings, room.Server(), std::nullopt,
                       {0.0, 0.0}, {0, 0});
  EXPECT_EQ(silent.GetDetectionStatus(), ITest::Running);
  EXPECT_EQ(silent.GetStatus(), 0);
}

TEST(SubsweepTest, ThreeAgreeingCyclesMatchTheRoom) {
  const std::vector<double> impulse = RoomMode();
  const CTestSettings settings = SubsweepSettings();
  CSimulatedRoom room(RoomOf(-6.0, impulse));
  CSubsweepRun run(room, settings);
  run.test->Start();
  ASSERT_TRUE(run.Run());
  const std::vector<SReport> reports = run.Reports();
  ASSERT_EQ(reports.size(), 4u);
  // Three cycles give four reports: the third cycle is first reported as Running at 100, and then
  // the end is reported on its own.
  const SReport expected[] = {{ITest::Running, 10}, {ITest::Running, 20}, {ITest::Running, 100}, {ITest::Finished, 100}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reports[i].status, expected[i].status) << i;
    EXPECT_EQ(reports[i].progress, expected[i].progress) << i;
  }
  EXPECT_FALSE(run.test->IsRunning());
  ASSERT_EQ(run.test->GetKeptCycleCount(), 3u);
  // Must repeat the distance and gain that RoomOf was given above, or the exact response belongs
  // to another room.
  const Platform::Sim::RoomTap tap = TapAt(0, 2.5, -6.0, impulse);
  double worst = 0;
  for (size_t k = 0; k < 3; ++k) {
    // The signal getters below answer for the selected cycle, so the selection has to come first.
    run.test->SelectCycle(k);
    EXPECT_TRUE(run.test->GetRightSignal().empty());
    ASSERT_EQ(run.test->GetLeftSignal().size(), run.test->GetExcitationSignal().size());
    EXPECT_FALSE(run.test->GetNoiseSignal().empty());
    // Still the starting level, as nothing clipped. It is handed to MeasuredResponse so that the
    // playback level can be accounted for in the comparison with the room.
    const double gain = run.test->GetOutputGains()[0];
    EXPECT_DOUBLE_EQ(gain, 0.2);
    const auto measured = Testing::MeasuredResponse(run.test->GetLeftSignal(), run.test->GetExcitationSignal(),
                                                    Testing::kRoomRate, gain);
    const auto exact = Testing::ExactResponse(tap, run.test->GetExcitationSignal(), run.test->GetLeftSignal().size(),
                                              Testing::kRoomRate);
    worst = std::max(worst, Testing::WorstDifferenceDb(measured, exact, 20.0, 200.0));
  }
  EXPECT_LE(worst, 1.0);
  std::printf("sub-sweep: worst difference from the room 20-200 Hz %.3f dB\n", worst);
  // Three cycles are kept, so 3 is the first index out of range.
  EXPECT_THROW(run.test->SelectCycle(3), CException);
}

TEST(SubsweepTest, AnOutlierIsReplacedByALaterCycle) {
  CTestSettings settings = SubsweepSettings();
  settings.DebugMode = true;
  CSimulatedRoom room(RoomOf(-6.0));
  CSubsweepRun run(room, settings);
  run.test->Start();
  // The second cycle 50 dB down at the microphone, where the 16-bit steps are its noise floor.
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
    // A failed ASSERT leaves only this lambda and not the test, which is why the number of reports
    // is asserted again afterwards.
    ASSERT_TRUE(run.Run([&](size_t reports) {
      // The first report turns the volume down for cycle two, and the second turns it up again for
      // the rest.
      room.Machine().SetVolumeDb("measurement", reports == 1 ? -50.0f : 0.0f);
    }));
  });
  const std::vector<SReport> reports = run.Reports();
  ASSERT_EQ(reports.size(), 5u);
  // After three cycles only the first and third agree, 2 of 3 or 66. The fourth makes it three,
  // and the last 100 belongs to Finished.
  const int progress[] = {10, 20, 66, 100, 100};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(reports[i].progress, progress[i]) << i;
  EXPECT_EQ(reports.back().status, ITest::Finished);
  // The search is for the exact logged wording, so a change to that text has to be made here as
  // well.
  EXPECT_NE(log.find("SUB SWEEP TEST: Not enough data to finish successfuly [2 of 3 recieaved]"), std::string::npos);
  EXPECT_NE(log.find("SUB SWEEP TEST: CompareSubAflData removing point"), std::string::npos);
  EXPECT_EQ(run.test->GetKeptCycleCount(), 3u);
}

TEST(SubsweepTest, TheEighthClippedCycleFails) {
  const CTestSettings settings = SubsweepSettings();
  // 60 dB is a factor of 1000: a peak of 0.2 would arrive as 200, and after seven halvings still
  // as 1.56, above full scale.
  CSimulatedRoom room(RoomOf(60.0));
  CSubsweepRun run(room, settings);
  run.test->Start();
  ASSERT_TRUE(run.Run());
  // The clipped cycles before the last are repeated without any report to the owner.
  EXPECT_EQ(run.Statuses(), std::vector<int>{ITest::Failed});
  EXPECT_FALSE(run.test->IsRunning());
  // 256 is 2 to the power of 8, one halving for each clipped cycle, the failing one included.
  EXPECT_DOUBLE_EQ(run.test->GetOutputGains()[0], 0.2 / 256);
  EXPECT_DOUBLE_EQ(run.test->GetOutputGains()[1], 0.0);
}

TEST(SubsweepTest, AnOwnerMayStopTheTestFromItsCallback) {
  const CTestSettings settings = SubsweepSettings();
  CSimulatedRoom room(RoomOf(-6.0));
  Testing::CStatusLog log;
  std::shared_ptr<CSubsweepTest> test;
  // The level is on the right channel, which has no path in this room. The recording holds only
  // noise, which is above the silence threshold, so the cycle still counts and reports progress
  // 10.
  test = std::make_shared<CSubsweepTest>(
      [&](IFFTResponseTest&, ITest::CDetectionStatus status) {
        log.Add(status);
        test->Stop();
      },
      settings, room.Server(), std::nullopt, std::vector<double>{0.0, 0.2}, std::vector<size_t>{0, 0});
  test->Start();
  ASSERT_TRUE(room.RunUntil([&] { return !log.Get().empty(); }, 10.0));
  // Time enough for further cycles; the single entry in the log shows that none was reported after
  // the stop.
  room.Machine().AdvanceMilliseconds(3000);
  EXPECT_EQ(log.Get(), std::vector<int>{ITest::Running});
  EXPECT_FALSE(test->IsRunning());
  EXPECT_EQ(test->GetStatus(), 10);
  test.reset();
}

TEST(SubsweepTest, SilenceRepeatsTheCycle) {
  Platform::Sim::Room nothing;  // no path from the speakers and no noise
  const CTestSettings settings = SubsweepSettings();
  CSimulatedRoom room(nothing);
  CSubsweepRun run(room, settings);
  run.test->Start();
  ASSERT_TRUE(room.RunUntil([&] { return run.Reports().size() >= 2; }, 10.0));
  EXPECT_EQ(run.Statuses(), (std::vector<int>{ITest::Silence, ITest::Silence}));
  EXPECT_TRUE(run.test->IsRunning());
  // Silent cycles do not count towards the limit of cycles, so progress stays at 0 while the test
  // keeps repeating.
  EXPECT_EQ(run.test->GetStatus(), 0);
  run.test->Stop();
  EXPECT_FALSE(run.test->IsRunning());
}

TEST(SubsweepTest, SilencesLongerThanAMeasurementFailUnbuilt) {
  struct Case {
    uint32_t safeSilence, interSignalSilence;
  };
  // Each would be gigabytes of silence; the last is a millisecond past what the server records.
  const Case cases[] = {{4000000000u, 700}, {160, 4000000000u}, {300000, 1}};
  for (const Case& c : cases) {
    CTestSettings settings = SubsweepSettings();
    settings.SubSweep.SafeSilence = c.safeSilence;
    settings.SubSweep.InterSignalSilence = c.interSignalSilence;
    CSimulatedRoom room(RoomOf(0.0));
    CSubsweepRun run(room, settings);
    run.test->Start();
    ASSERT_TRUE(run.Run()) << c.safeSilence << " " << c.interSignalSilence;
    // The refusal reaches the owner as a status and not as an exception from Start, and it is the
    // only report.
    EXPECT_EQ(run.Statuses(), std::vector<int>{ITest::Failed});
    EXPECT_FALSE(run.test->IsRunning());
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
