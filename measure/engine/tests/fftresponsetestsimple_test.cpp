#include "measure/engine/fftresponsetestsimple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/shared/tests/loggedby.h"
#include "measure/engine/tests/measurementmachine.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Audio::Testing::CMeasurementMachine;
using Audio::Testing::Pcm16;

// The headset at 48 kHz: its headphones heard by its microphone (one clock), each channel through a tap of
// its own.
Platform::Sim::MachineDescription Headset(double leftGainDb, double rightGainDb, Platform::Sim::RoomNoise noise = {}) {
  auto d = Platform::Sim::MachineDescription::Default();
  Platform::Sim::RoomDescription room;
  room.output = "headphones";
  room.input = "microphone";
  room.room.taps = {{0, 0, 0.001, leftGainDb, {}}, {1, 0, 0.001, rightGainDb, {}}};
  room.room.noise = noise;
  d.rooms.push_back(room);
  return d;
}

class FFTResponseTest : public ::testing::Test {
 protected:
  explicit FFTResponseTest(Platform::Sim::MachineDescription machine = Headset(-6, -6)) : world(std::move(machine)) {
    server.OpenOutputDevice(world.Output("headphones"), Pcm16(48000, 2), 0);
    server.OpenInputDevice(world.Input("microphone"), Pcm16(48000, 1), 0);
    world.Run(50);
    settings.SilenceThreshold = -90;
    settings.FFTSetup.Sweep.Duration = 200;
    settings.FFTSetup.InterSignalSilence = 300;
  }
  std::shared_ptr<CFFTResponseTestSimple> Make(std::vector<double> gains = {0.5, 0.5}, std::vector<size_t> delays = {0, 0},
                                               std::optional<double> tail = std::nullopt) {
    return std::make_shared<CFFTResponseTestSimple>(
        [this](ITest&, ITest::CDetectionStatus status) {
          std::lock_guard lock(mutex);
          reported.push_back(status);
        },
        settings, server, tail, std::move(gains), std::move(delays));
  }
  std::vector<ITest::CDetectionStatus> Reported() {
    std::lock_guard lock(mutex);
    return reported;
  }
  bool Ended() {
    auto r = Reported();
    return std::find(r.begin(), r.end(), ITest::Finished) != r.end() || std::find(r.begin(), r.end(), ITest::Failed) != r.end();
  }
  void Measure(const std::shared_ptr<CFFTResponseTestSimple>& test) {
    {
      std::lock_guard lock(mutex);
      reported.clear();
    }
    test->Start();
    ASSERT_TRUE(world.RunUntil([&] { return Ended(); }, 120000));
  }

  CMeasurementMachine world;
  Testing::CTestSettings settings;
  Audio::CAudioServer server;
  std::mutex mutex;
  std::vector<ITest::CDetectionStatus> reported;
};

TEST_F(FFTResponseTest, FrameCountsAt48kHz) {
  settings.FFTSetup = {};
  settings.FFTSetup.InputFadeIn = 100;
  settings.FFTSetup.SafeSilence = 50;
  settings.FFTSetup.InputFadeOut = 100;
  settings.FFTSetup.OutputFadeIn = 50;
  settings.FFTSetup.OutputFadeOut = 20;
  settings.FFTSetup.InterSignalSilence = 500;
  settings.FFTSetup.VolumeMin = -60;
  settings.FFTSetup.Sweep = {20, 20000, 0, 1000};
  struct Case {
    std::vector<size_t> delays;
    uint64_t recording;
  };
  for (const Case& c : {Case{{0, 0}, 153210}, Case{{100, 300}, 153410}, Case{{300, 100}, 153210}}) {
    SCOPED_TRACE(testing::Message() << "delays " << c.delays[0] << ", " << c.delays[1]);
    auto test = Make({0.5, 0.5}, c.delays, 0.0);
    test->Start();
    EXPECT_EQ(test->GetExcitationSignal().size(), 48000u);
    EXPECT_EQ(test->GetSignalLength(), 62400u);
    EXPECT_EQ(test->GetGapLength(), 24000u);
    EXPECT_EQ(test->GetPlaybackLength(), 148800u);
    EXPECT_EQ(test->GetRecordingLength(), c.recording);
    test->Stop();
  }
}

TEST_F(FFTResponseTest, TheTailLengthensTheExcitation) {
  for (const auto& [tail, samples] : {std::pair{std::optional<double>(), 9600u}, {std::optional<double>(0.25), 21600u},
                                      {std::optional<double>(0.0105), 10080u}}) {
    auto test = Make({0.5, 0.5}, {0, 0}, tail);
    test->Start();
    EXPECT_EQ(test->GetExcitationSignal().size(), samples);
    test->Stop();
  }
}

TEST_F(FFTResponseTest, DelaysMoveTheRightPart) {
  auto onset = [&](std::vector<size_t> delays) {
    auto test = Make({0.5, 0.5}, delays);
    Measure(test);
    EXPECT_EQ(Reported().back(), ITest::Finished);
    DSP::Analysis::Signal excitation = test->GetExcitationSignal();
    return static_cast<long>(DSP::Analysis::FindTemplateOnset(test->GetRightSignal(), excitation, 0, test->GetRightSignal().size()));
  };
  const long equal = onset({100, 100});
  EXPECT_NEAR(onset({100, 300}), equal - 200, 1);
  EXPECT_NEAR(onset({300, 100}), equal + 200, 1);
}

TEST_F(FFTResponseTest, TheNoiseWindowNeedsMoreThanHalfTheGapAfter100Ms) {
  struct Case {
    uint32_t gapMs;
    size_t noise;
  };
  for (const Case& c : {Case{200, 0}, Case{201, 4848}}) {
    SCOPED_TRACE(c.gapMs);
    settings.FFTSetup.InterSignalSilence = c.gapMs;
    auto test = Make();
    Measure(test);
    EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running, ITest::Running, ITest::Finished}));
    EXPECT_EQ(test->GetNoiseSignal().size(), c.noise);
    EXPECT_EQ(test->GetLeftSignal().size(), test->GetSignalLength());
    EXPECT_EQ(test->GetRightSignal().size(), test->GetSignalLength());
    EXPECT_EQ(test->GetStatus(), 100);
    EXPECT_TRUE(test->IsRunning()) << "a finished test runs until its owner stops it";
  }
}

// Delays far beyond any room: the recording they would need is refused and the test fails, without
// holding memory for it.
TEST_F(FFTResponseTest, DelaysBeyondAnyRoomFailTheTest) {
  for (const std::vector<size_t>& delays : {std::vector<size_t>{0, size_t{1} << 40}, std::vector<size_t>{0, ~size_t{0} - 1}}) {
    auto test = Make({0.5, 0.5}, delays);
    Measure(test);
    EXPECT_EQ(Reported().back(), ITest::Failed) << delays[1];
    EXPECT_FALSE(test->IsRunning());
  }
}

TEST_F(FFTResponseTest, GainsAreLimitedToTheVolumeRange) {
  settings.FFTSetup.VolumeMin = -40;
  settings.FFTSetup.VolumeMax = -6;
  const double low = std::exp(-40 * 0.11512925464970228), high = std::exp(-6 * 0.11512925464970228);
  struct Case {
    double given, kept;
  };
  for (const Case& c : {Case{1.0, high}, Case{high, high}, Case{0.1, 0.1}, Case{0.001, low}, Case{-1, low}, Case{NAN, low}}) {
    EXPECT_DOUBLE_EQ(Make({c.given, 0.1})->GetOutputGains()[0], c.kept) << c.given;
  }
}

TEST_F(FFTResponseTest, StartOnARunningTestDoesNothingAndTheInformationLinesNeedDebugMode) {
  settings.DebugMode = true;
  auto test = Make();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
    test->Start();
    test->Start();
    test->Stop();
  });
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running}));
  EXPECT_NE(log.find("FFTResponseTestSimple::Start()"), std::string::npos) << log;
  EXPECT_NE(log.find("FFTResponseTestSimple::Stop()"), std::string::npos) << log;
  EXPECT_EQ(log.find("FFTResponseTestSimple::Start()"), log.rfind("FFTResponseTestSimple::Start()")) << "once";
}

class ClippingTest : public FFTResponseTest {
 protected:
  // The left channel reaches the microphone 6 dB louder, the right 6 dB quieter.
  ClippingTest() : FFTResponseTest(Headset(6, -6)) {}
};

TEST_F(ClippingTest, APartThatClipsHalvesOnlyItsChannelsGainAndMeasuresAgain) {
  auto test = Make({1.0, 1.0});
  Measure(test);
  EXPECT_EQ(Reported().back(), ITest::Finished);
  // 1.0 and 0.5 still reach full scale on the left; 0.25 does not.
  EXPECT_EQ(test->GetOutputGains(), (std::vector<double>{0.25, 1.0}));
  EXPECT_LE(DSP::Analysis::GetPeak(test->GetLeftSignal()), std::exp(-1 * 0.11512925464970228));
}

class AlwaysClipping : public FFTResponseTest {
 protected:
  // Noise at full scale: every part clips whatever the gains.
  AlwaysClipping() : FFTResponseTest(Headset(-6, -6, {Platform::Sim::RoomNoise::Colour::White, -3, 7})) {}
};

TEST_F(AlwaysClipping, AChannelThatAlwaysClipsFailsTheTestAfterABoundedNumberOfHalvings) {
  settings.FFTSetup.Sweep.Duration = 50;
  auto test = Make({1.0, 1.0});
  Measure(test);
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running, ITest::Failed}));
  EXPECT_FALSE(test->IsRunning());
  EXPECT_DOUBLE_EQ(test->GetOutputGains()[0], std::ldexp(1.0, -(CFFTResponseTestSimple::kMaxClippingHalvings + 1)));
}

class SilentRoom : public FFTResponseTest {
 protected:
  SilentRoom() : FFTResponseTest(Headset(-200, -200)) {}
};

TEST_F(SilentRoom, SilenceIsReportedAndTheCycleRepeats) {
  auto test = Make();
  test->Start();
  ASSERT_TRUE(world.RunUntil([&] {
    auto r = Reported();
    return std::count(r.begin(), r.end(), ITest::Silence) >= 2;
  }, 20000));
  test->Stop();
  auto r = Reported();
  EXPECT_EQ(std::count(r.begin(), r.end(), ITest::Finished), 0);
}

}  // namespace
}  // namespace Kestrune::TestScenarios
