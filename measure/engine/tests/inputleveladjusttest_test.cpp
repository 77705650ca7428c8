#include "measure/engine/inputleveladjusttest.h"

#include <gtest/gtest.h>

#include <string>

#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/tests/simulatedroom.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Testing::CSimulatedRoom;
using Testing::CStatusLog;
using Testing::CTestSettings;
using Testing::DumpsNamed;
using Testing::TapAt;
using Status = CInputLevelAdjustTest::CTestStatus;

// A sweep at -12 dBFS: through a +6 dB room its 1 % level is about 0.5, between GoodLevel and HighLevel.
CTestSettings LevelSettings(bool debug) {
  CTestSettings settings;
  settings.AmpSweep = {100.0, 10000.0, -12.0, 300};
  settings.SignalLevelsMic = {0.3, 0.9, 0.05};
  settings.SilenceThreshold = -90.0;
  settings.DebugMode = debug;
  return settings;
}

Platform::Sim::Room RoomOfGain(std::optional<double> gainDb) {
  Platform::Sim::Room room;
  if (gainDb) room.taps = {TapAt(0, 2.0, *gainDb)};  // the left speaker only: both play the sweep
  return room;
}

TEST(InputLevelTest, StatusOfEachLoopbackGain) {
  struct Case {
    const char* what;
    std::optional<double> gainDb;
    bool debug;
    Status status;
    const char* line;  // in debug mode
  };
  const Case cases[] = {
      {"no sound", std::nullopt, true, Status::Silence, "Silence detected"},
      {"quiet", -20.0, true, Status::LevelTooLow, "LEVEL TEST: Got 1 bad frame of type: 0."},
      {"good", 6.0, true, Status::LevelGood, "LEVEL TEST: Collected enough good frames."},
      {"loud", 16.0, true, Status::LevelTooHigh, "LEVEL TEST: Got 1 bad frame of type: 1."},
      {"good, quietly", 6.0, false, Status::LevelGood, nullptr},
  };
  for (const Case& c : cases) {
    const CTestSettings settings = LevelSettings(c.debug);
    CSimulatedRoom room(RoomOfGain(c.gainDb));
    CStatusLog statuses;
    const size_t dumpsBefore = DumpsNamed("Signal_in_RAW_Level_");
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
      CInputLevelAdjustTest test(&settings, &room.Server(), statuses.Owner());
      EXPECT_EQ(test.GetStatus(), Status::LevelTooLow) << c.what;
      test.Start();
      EXPECT_EQ(test.GetStatus(), Status::InProgress) << c.what;
      ASSERT_TRUE(room.RunUntil([&] { return statuses.Get().size() >= 2; }, 10.0)) << c.what;
      EXPECT_TRUE(test.IsRunning()) << c.what;
      test.Stop();
      EXPECT_FALSE(test.IsRunning()) << c.what;
    });
    const std::vector<int> got = statuses.Get();
    EXPECT_EQ(got[0], c.status) << c.what;
    EXPECT_EQ(got[1], c.status) << c.what << ": every recording is classified alike";
    if (c.line != nullptr) {
      EXPECT_NE(log.find("LEVEL TEST: Starting initial test."), std::string::npos) << c.what;
      EXPECT_NE(log.find(c.line), std::string::npos) << c.what;
      EXPECT_GE(DumpsNamed("Signal_in_RAW_Level_"), dumpsBefore + 1) << c.what;
    } else {
      EXPECT_EQ(log.find("LEVEL TEST"), std::string::npos) << c.what;
      EXPECT_EQ(DumpsNamed("Signal_in_RAW_Level_"), dumpsBefore) << c.what;
    }
  }
}

TEST(InputLevelTest, SettlesToGoodAsTheOwnerMovesThePreamp) {
  struct Case {
    const char* what;
    double roomDb, preampDb;
  };
  const Case cases[] = {{"20 dB too quiet", 6.0, -20.0}, {"10 dB too loud", 16.0, 0.0}};
  for (const Case& c : cases) {
    const CTestSettings settings = LevelSettings(false);
    CSimulatedRoom room(RoomOfGain(c.roomDb));
    room.Machine().SetVolumeDb("measurement", static_cast<float>(c.preampDb));
    CStatusLog statuses;
    CInputLevelAdjustTest test(&settings, &room.Server(), statuses.Owner());
    test.Start();
    // The owner's rule: 5 dB up while too low, 5 dB down while too high.
    double preamp = c.preampDb;
    size_t seen = 0;
    const bool good = room.RunUntil(
        [&] {
          const std::vector<int> got = statuses.Get();
          for (; seen < got.size(); ++seen) {
            if (got[seen] == Status::LevelGood) return true;
            if (got[seen] == Status::LevelTooLow) preamp += 5.0;
            if (got[seen] == Status::LevelTooHigh) preamp -= 5.0;
            room.Machine().SetVolumeDb("measurement", static_cast<float>(preamp));
          }
          return false;
        },
        30.0);
    test.Stop();
    EXPECT_TRUE(good) << c.what;
    EXPECT_EQ(test.GetStatus(), Status::LevelGood) << c.what;
    // Good between 0.3 and 0.9 around 0.5: from -4.4 dB to +5.1 dB of the room's level.
    const double net = c.roomDb - 6.0 + preamp;
    EXPECT_GE(net, -4.5) << c.what;
    EXPECT_LE(net, 5.1) << c.what;
    std::printf("input level, %s: good at %.1f dB from the good level\n", c.what, net);
  }
}

TEST(InputLevelTest, StartStopAndARecordingOutlivingTheTest) {
  const CTestSettings settings = LevelSettings(false);
  CSimulatedRoom room(RoomOfGain(6.0));
  CStatusLog statuses;
  auto test = std::make_unique<CInputLevelAdjustTest>(&settings, &room.Server(), statuses.Owner());
  test->Start();
  test->Start();  // running: nothing
  test->Stop();
  EXPECT_EQ(test->GetStatus(), Status::None) << "stopped before any recording was judged";
  EXPECT_FALSE(test->IsRunning());
  room.Machine().AdvanceMilliseconds(1000);
  // A playback already taken by the output may still start its recording: that one can report silence or
  // an empty recording, nothing else, and no cycle follows.
  const std::vector<int> late = statuses.Get();
  EXPECT_LE(late.size(), 1u);
  for (const int status : late) EXPECT_TRUE(status == Status::Silence || status == Status::RecordingEmpty) << status;
  EXPECT_FALSE(test->IsRunning());

  test->Start();
  ASSERT_TRUE(room.RunUntil([&] { return statuses.Has(Status::LevelGood); }, 5.0));
  EXPECT_EQ(test->GetStatus(), Status::LevelGood);
  // The next cycle's recording is under way when the owner lets the test go.
  room.Machine().AdvanceMilliseconds(100);
  const size_t reported = statuses.Get().size();
  test.reset();
  room.Machine().AdvanceMilliseconds(2000);
  EXPECT_EQ(statuses.Get().size(), reported) << "nothing reaches the owner once the test is gone";
}

TEST(InputLevelTest, ASweepLongerThanAMeasurementIsRefusedUnbuilt) {
  CTestSettings settings = LevelSettings(false);
  CSimulatedRoom room(RoomOfGain(6.0));
  CStatusLog statuses;
  CInputLevelAdjustTest test(&settings, &room.Server(), [&](Status status) { statuses.Add(status); });
  // 4e9 ms is far past what the server records, 600001 ms just past it; at the
  // room's 44.1 kHz, 97392 ms is the first whose length no longer fits 32 bits (it would wrap to 19 samples).
  for (const uint32_t ms : {4000000000u, 600001u, 97392u}) {
    settings.AmpSweep.Duration = ms;
    EXPECT_THROW(test.Start(), CException) << ms;
    EXPECT_FALSE(test.IsRunning()) << ms;
    EXPECT_EQ(test.GetStatus(), Status::LevelTooLow) << ms;
  }
  settings.AmpSweep.Duration = 97391;
  test.Start();
  EXPECT_TRUE(test.IsRunning()) << "the longest that fits";
  test.Stop();
  settings.AmpSweep.Duration = 300;
  test.Start();
  EXPECT_TRUE(room.RunUntil([&] { return statuses.Has(Status::LevelGood); }, 5.0));
  test.Stop();
}

}  // namespace
}  // namespace Kestrune::TestScenarios
