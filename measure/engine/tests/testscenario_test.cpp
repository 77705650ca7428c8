/*
 * Checks the rules shared by all measurements, using a minimal probe on the simulated machine. The
 * probe builds a short sine, the framework plays and records it, and each recording ends in
 * analysis, a repeat or a failure. Statuses arrive through the owner's callback and are collected
 * by the fixture under a mutex, while the probe counts which of its hooks were called. Time passes
 * only as a test advances the machine, so stops and faults can be placed inside a chosen phase of
 * a cycle. Settings and faults are in place before the phase they are meant to affect.
 */
#include "measure/engine/testscenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <functional>

#include "core/shared/exception.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/tests/measurementmachine.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Audio::Testing::CMeasurementMachine;
using Audio::Testing::Pcm16;

// The smallest test on the framework: plays `frames` of a sine on the left, and finishes (or, when asked,
// measures again) on every recording that passes the common rules.
class CProbeTest final : public CTestScenario<ITest> {
 public:
  // The default of 4410 frames lasts 0.1 s at 44100 Hz. Tests that must act while a recording is
  // under way pass 44100 for a full second.
  CProbeTest(Callback callback, const TestScenarioProperties::ISettings& settings, Audio::CAudioServer& server,
             uint64_t frames = 4410)
      : CTestScenario(std::move(callback), settings, server), frames_(frames) {}
  // Has to happen in this destructor: once it is over, the overrides below and the members they
  // use no longer exist for a cycle still in flight.
  ~CProbeTest() override { HaltAndCancel(); }
  void Start() override {
    // The flags left by an earlier stop or finish are cleared before anything is scheduled, so the
    // same probe can be started again.
    running = 1;
    halted = 0;
    stopRequested = 0;
    progress = 0;
    // Reported before the first cycle is scheduled, so the owner sees Running ahead of any result.
    SetDetectionStatus(Running);
    Schedule();
  }
  void Stop() override { HaltAndCancel(); }

  // Set this and `onBuild` before Start, because the cycles read them on another thread.
  bool measureAgain = false;
  std::function<void()> onBuild;  // runs while a cycle is being built
  // Atomic because the hooks run on the completed-task thread while the test reads the counts.
  std::atomic<int> analysed{0}, dropouts{0}, silences{0};
  std::atomic<double> level{0};

 private:
  uint64_t BuildCycle(const Audio::CAudioStreamFormat& output) override {
    if (onBuild) onBuild();
    playbackBuffer = MakePlaybackBuffer(
        {DSP::Analysis::GenerateSine(1000, frames_, static_cast<uint32_t>(output.sampleRate), 0.3, 0),
         std::vector<float>(frames_, 0.0f)},
        frames_);
    return frames_;
  }
  void Analyse(const DSP::Analysis::Signal& microphone, const DSP::Analysis::PlanarSignal&) override {
    // Stored before the count goes up, so a test that waits for `analysed` then reads the level of
    // that recording.
    level = RmsLevelDb(microphone);
    ++analysed;
    if (measureAgain) {
      // Measuring again leaves the status at Running, so the owner gets no report for this cycle.
      Schedule();
      return;
    }
    // The end state is complete before the status goes out, as the owner may query the test from
    // within the callback.
    halted = 1;
    progress = 100;
    SetDetectionStatus(Finished);
  }
  // These hooks only count. Repeating the cycle after a dropout or silence is the work of the
  // framework.
  void OnDropout() override { ++dropouts; }
  void OnSilence() override { ++silences; }

  const uint64_t frames_;
};

class TestScenario : public ::testing::Test {
 protected:
  TestScenario() {
    server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
    // Lets both streams run for 50 ms before a test begins.
    world.Run(50);
  }
  // Hands out a shared pointer because Start fails on a test that no shared pointer owns.
  std::shared_ptr<CProbeTest> Probe(uint64_t frames = 4410) {
    return std::make_shared<CProbeTest>(
        [this](ITest& test, ITest::CDetectionStatus status) {
          std::lock_guard lock(mutex);
          reported.push_back(status);
          // The address is kept only to compare identity, not to reach the test through it.
          reporters.push_back(&test);
        },
        settings, server, frames);
  }
  std::vector<ITest::CDetectionStatus> Reported() {
    std::lock_guard lock(mutex);
    return reported;
  }
  bool Saw(ITest::CDetectionStatus status) {
    auto r = Reported();
    return std::find(r.begin(), r.end(), status) != r.end();
  }

  // Declared before the server, so the simulated machine is destroyed after it.
  CMeasurementMachine world;
  Testing::CTestSettings settings;
  Audio::CAudioServer server;
  std::mutex mutex;
  std::vector<ITest::CDetectionStatus> reported;
  std::vector<ITest*> reporters;
};

TEST_F(TestScenario, ACycleReportsToTheOwnerWithTheTestItself) {
  // Far below any level recorded here, so the silence rule cannot interfere.
  settings.SilenceThreshold = -200;
  auto probe = Probe();
  probe->Start();
  ASSERT_TRUE(world.RunUntil([&] { return Saw(ITest::Finished); }));
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running, ITest::Finished}));
  for (ITest* t : reporters) EXPECT_EQ(t, probe.get());
  EXPECT_EQ(probe->GetDetectionStatus(), ITest::Finished);
  EXPECT_EQ(probe->GetStatus(), 100);
}

// The microphone hears a constant: every recording has the same level, so the threshold can be set to it.
TEST_F(TestScenario, ALevelAtOrBelowTheSilenceThresholdIsSilenceAndTheCycleRepeats) {
  {
    auto lock = world.machine->Hold();
    // Without this the probe's own sine would be added to the constant, and the level would no
    // longer be steady.
    world.machine->GetEndpoint("measurement")->loopbacks.clear();
  }
  world.machine->SetInput("measurement", std::make_shared<Platform::Sim::BufferSource>(std::vector<float>(44100, 0.25f), 44100, 1, true));
  settings.SilenceThreshold = -200;
  auto first = Probe();
  first->Start();
  ASSERT_TRUE(world.RunUntil([&] { return first->analysed == 1; }));
  // The measured value is used as threshold and not the computed -12.04 dB, since the case of
  // equality needs exactly the same double.
  const double level = first->level;
  ASSERT_NEAR(level, 20 * std::log10(0.25), 0.01);

  struct Case {
    double threshold;
    bool silence;
  };
  for (const Case& c : {Case{level, true}, Case{level + 0.001, true}, Case{level - 0.001, false}}) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold);
    reported.clear();
    settings.SilenceThreshold = c.threshold;
    settings.DebugMode = true;
    auto probe = Probe();
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
      probe->Start();
      // Waiting for the second silence proves that the cycle was repeated after the first.
      if (c.silence) ASSERT_TRUE(world.RunUntil([&] { return probe->silences >= 2; }));
      else ASSERT_TRUE(world.RunUntil([&] { return Saw(ITest::Finished); }));
      probe->Stop();
    });
    // Leaves time for a recording still under way at the stop, so a late analysis would show in
    // the counts.
    world.Run(500);
    EXPECT_EQ(probe->analysed, c.silence ? 0 : 1);
    EXPECT_EQ(Saw(ITest::Silence), c.silence);
    EXPECT_EQ(log.find("Silence detected") != std::string::npos, c.silence) << log;
  }
}

TEST_F(TestScenario, RecordingsOfEveryDepthAreAnalysed) {
  {
    auto lock = world.machine->Hold();
    world.machine->GetEndpoint("measurement")->loopbacks.clear();
  }
  world.machine->SetInput("measurement", std::make_shared<Platform::Sim::BufferSource>(std::vector<float>(44100, 0.25f), 44100, 1, true));
  settings.SilenceThreshold = -200;
  for (uint64_t bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    auto format = Pcm16(44100, 1);
    format.bitsPerSample = bits;
    // The input is opened anew for each depth without closing the server. The constant must come
    // out at the same -12.04 dB each time, which checks the scaling to full scale.
    server.OpenInputDevice(world.Input("measurement"), format, 0);
    auto probe = Probe();
    probe->Start();
    ASSERT_TRUE(world.RunUntil([&] { return probe->analysed == 1; }));
    EXPECT_NEAR(probe->level, 20 * std::log10(0.25), 0.01);
  }
}

TEST_F(TestScenario, InformationLinesNeedDebugModeAndLevel5) {
  struct Case {
    bool debug;
    int level;
    bool written;
  };
  // Both conditions are needed: level 4 is too low even in debug mode, and level 9 does not make
  // up for debug mode being off.
  for (const Case& c : {Case{true, 5, true}, Case{true, 4, false}, Case{false, 9, false}}) {
    settings.DebugMode = c.debug;
    const std::string log = Kestrune::Testing::LoggedBy(c.level, [&] { WriteTestInfo(settings, "probe line %d", 7); });
    EXPECT_EQ(log.find("probe line 7") != std::string::npos, c.written) << c.debug << " " << c.level;
  }
}

TEST_F(TestScenario, ADropoutIsReportedAndTheCycleRepeats) {
  settings.SilenceThreshold = -200;
  auto probe = Probe(44100);
  probe->Start();
  // 300 ms into a recording of one second, so the fault hits in the middle of it.
  world.Run(300);
  world.machine->Fail({"coreaudio.IAudioCaptureClient.GetNextPacketSize", "measurement", Platform::Sim::FaultWhen::NextCalls(1),
                       Platform::Sim::FaultEffect::HangUntilReleased(1000000)});
  ASSERT_TRUE(world.RunUntil([&] { return Saw(ITest::Finished); }));
  // The repeated cycle does not report Running again; that status comes once for each Start.
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running, ITest::Dropout, ITest::Finished}));
  EXPECT_EQ(probe->dropouts, 1);
  EXPECT_EQ(probe->analysed, 1);
}

TEST_F(TestScenario, ARecordingWithoutFramesFailsTheTest) {
  // The fault is set before Start and hits every call, so not one frame is recorded. Unlike a
  // dropout, this ends the test instead of repeating the cycle.
  world.machine->Fail({"coreaudio.IAudioCaptureClient.GetNextPacketSize", "measurement", Platform::Sim::FaultWhen::EveryCall(),
                       Platform::Sim::FaultEffect::Return(static_cast<Platform::HRESULT>(0x88890004))});
  auto probe = Probe();
  probe->Start();
  ASSERT_TRUE(world.RunUntil([&] { return Saw(ITest::Failed); }));
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running, ITest::Failed}));
  EXPECT_FALSE(probe->IsRunning());
  EXPECT_EQ(probe->analysed, 0);
}

TEST_F(TestScenario, StopBeforeThePlaybackStartsEndsTheTestWithoutACompletion) {
  settings.SilenceThreshold = -200;
  // The output thread is held inside a period, so the cycle's playback is still pending when it is stopped.
  const auto hold = world.machine->Fail({"coreaudio.IAudioClient.GetCurrentPadding", "speakers",
                                         Platform::Sim::FaultWhen::NextCalls(1), Platform::Sim::FaultEffect::HangUntilReleased()});
  // The output thread must really be held before the probe starts, or the playback could begin
  // before Stop.
  ASSERT_TRUE(world.RunUntil([&] { return Platform::Sim::Faults::Hits(hold) == 1; }));
  auto probe = Probe();
  probe->Start();
  probe->Stop();
  // Released only after Stop. The following second is ten times the length of the playback, so a
  // completion would be seen.
  world.machine->Release(hold);
  world.Run(1000);
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running}));
  EXPECT_FALSE(probe->IsRunning());
}

TEST_F(TestScenario, StopAfterThePlaybackStartedGivesOneMoreCompletionAndNoCycle) {
  settings.SilenceThreshold = -200;
  auto probe = Probe(44100);
  // With this set, the analysis asks for another cycle even after the stop, and the count of 1
  // shows that the request was ignored.
  probe->measureAgain = true;
  probe->Start();
  world.Run(300);
  probe->Stop();
  world.Run(3000);
  EXPECT_EQ(probe->analysed, 1);
}

// Stop arrives while the completed-task thread is building the next cycle: that cycle is never played.
TEST_F(TestScenario, StopWhileTheNextCycleIsBeingBuiltSchedulesNothing) {
  settings.SilenceThreshold = -200;
  auto probe = Probe();
  probe->measureAgain = true;
  int builds = 0;
  probe->onBuild = [&] {
    // The first build belongs to Start, the second to the analysis of cycle one. Here scheduling
    // has already begun, so a stop request checked only before the build would be missed.
    if (++builds == 2) probe->Stop();
  };
  probe->Start();
  ASSERT_TRUE(world.RunUntil([&] { return builds == 2; }));
  world.Run(1000);
  EXPECT_EQ(probe->analysed, 1);
}

// Stopped near the end of its recording and started afresh: the stopped cycle's recording ends before the
// new playback is heard, yet only the new cycle's recording is analysed and reported.
TEST_F(TestScenario, ARecordingOfACycleStoppedAndStartedAfreshIsNotAnalysed) {
  settings.SilenceThreshold = -200;
  auto probe = Probe(44100);
  probe->Start();
  world.Run(1015);  // the one-second recording is about to end, the new playback is heard a little later
  // Guards the premise: if the first recording had already been analysed, the rest would prove
  // nothing.
  ASSERT_EQ(probe->analysed, 0);
  probe->Stop();
  // Start clears the stop flags, so they alone can no longer tell the old recording from the new
  // one.
  probe->Start();
  ASSERT_TRUE(world.RunUntil([&] { return Saw(ITest::Finished); }));
  world.Run(3000);
  EXPECT_EQ(probe->analysed, 1);
  EXPECT_EQ(Reported(), (std::vector<ITest::CDetectionStatus>{ITest::Running, ITest::Running, ITest::Finished}));
}

// The input opened with a channel its format does not have: the test fails instead of reading past the
// recording, and the input's peak is not available.
TEST_F(TestScenario, ARecordedChannelOutsideTheRecordingFailsTheTest) {
  settings.SilenceThreshold = -200;
  // The format has one channel, so 0 is the only valid index. Opening with 3 is accepted, and the
  // error shows when the recording is used.
  server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 3);
  world.Run(50);
  float peak = -1;
  EXPECT_FALSE(server.GetInputPeakLevel(peak));
  auto probe = Probe();
  probe->Start();
  ASSERT_TRUE(world.RunUntil([&] { return Saw(ITest::Failed); }));
  EXPECT_EQ(probe->analysed, 0);
  EXPECT_FALSE(probe->IsRunning());
}

// An owner that stops the test from its status callback (on the completed-task thread) ends it there.
TEST_F(TestScenario, AnOwnerStoppingTheTestFromItsCallbackEndsIt) {
  settings.SilenceThreshold = 0;  // every recording is silence
  std::shared_ptr<CProbeTest> probe;
  std::atomic<int> silences{0};
  probe = std::make_shared<CProbeTest>(
      [&](ITest& test, ITest::CDetectionStatus status) {
        // The count goes up only for Silence, as the second operand is skipped for other statuses,
        // and the comparison with 2 makes the stop happen once.
        if (status == ITest::Silence && ++silences == 2) test.Stop();
      },
      settings, server);
  probe->Start();
  ASSERT_TRUE(world.RunUntil([&] { return silences == 2; }));
  // Long enough for many more 0.1 s cycles, so the count staying at 2 shows that the repeats
  // ended.
  world.Run(2000);
  EXPECT_EQ(silences, 2);
  EXPECT_FALSE(probe->IsRunning());
}

TEST_F(TestScenario, ATestNotOwnedByASharedPointerFailsWithBadWeakPtr) {
  CProbeTest probe([](ITest&, ITest::CDetectionStatus) {}, settings, server);
  // The exception is the standard one of shared_from_this for an object without a shared owner.
  // The destructor then has to cope with a test that never played.
  EXPECT_THROW(probe.Start(), std::bad_weak_ptr);
}

TEST_F(TestScenario, WithoutAnOutputFormatStartThrows) {
  // Closing takes the output format away. The missing format is reported to the caller of Start as
  // an exception, not to the owner as Failed.
  server.Close();
  auto probe = Probe();
  try {
    probe->Start();
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.GetMessage(), "Audio output stream format is not available");
    EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
  }
}

TEST_F(TestScenario, AnOwnerDroppingARunningTestFreesIt) {
  settings.SilenceThreshold = -200;
  std::weak_ptr<CProbeTest> weak;
  {
    auto probe = Probe(44100);
    weak = probe;
    probe->Start();
    world.Run(100);
    probe->Stop();
  }
  // The stopped recording had about 0.9 s to go, and its task may need the test until then, so the
  // pointer is checked only after 2 s.
  world.Run(2000);
  EXPECT_TRUE(weak.expired()) << "the test and its task in flight must not hold each other";
}

}  // namespace
}  // namespace Kestrune::TestScenarios
