/*
 * Drives the whole audio processor on the simulated machine: starting and stopping chains, the
 * audio thread, device removal, format changes and the debug log. The test class derives from the
 * processor and passes itself in to receive the callbacks, which it counts. A test with sound
 * first starts a chain with output parameters, then starts the audio thread, then advances virtual
 * time and looks at the counters. Chains start through a helper that runs them in virtual time,
 * since the virtual device's negotiation sleeps.
 */
#include "ambivox/audio/audioprocessor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ambivox/audio/tests/virtualdevicetesting.h"
#include "core/shared/exception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/sim/scopedmachine.h"
#include "platform/sim/source.h"

namespace Kestrune::Audio {
namespace {

namespace Sim = Platform::Sim;
namespace fs = std::filesystem;

class CTestProcessor : public CAudioProcessor {
 public:
  explicit CTestProcessor(const fs::path& folder)
      : CAudioProcessor(folder.wstring(), this, this, kAudioDeviceKindWasapi, nullptr, {}) {
    GetEnumerator()->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi);
  }
  void OnAudioIOStopped(bool changed) override { stops.push_back(changed); }
  // As the application does: the event is only noted on the notification thread.
  void OnSessionFormatChanged(void*) override { ++formatChanges; }
  // Calls the base version by name to run the engine's own reaction, which the override above
  // holds back.
  void EngineFormatChange() { CAudioProcessor::OnSessionFormatChanged(nullptr); }
  std::atomic<int> formatChanges{0};
  void OnAudioIOStarted() override { ++starts; }
  void ProcessAudio(IAudioSampleBuffer&) override {
    ++buffers;
    // exchange clears the flag, so one buffer fails and a replacement thread runs normally; an int
    // is no std::exception.
    if (failNext.exchange(false)) throw 1;
  }
  std::shared_ptr<COutputDeviceParameters> Parameters(uint32_t bufferSize = 480, uint32_t right = 1) {
    auto p = std::make_shared<COutputDeviceParameters>();
    for (const auto& d : GetOutputDevices(true))
      if (d->GetName().find("Headphones") != std::string::npos) p->deviceId = d->GetId();
    p->bufferSize = bufferSize;
    p->sampleRate = 48000;
    p->rightChannel = right;
    return p;
  }
  void StartInVirtualTime(std::shared_ptr<COutputDeviceParameters> p) {
    Testing::RunInVirtualTime([&] { Start(p); });
  }
  std::vector<bool> stops;
  std::atomic<int> starts{0};
  std::atomic<uint64_t> buffers{0};
  std::atomic<bool> failNext{false};
};

class AudioProcessorTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("processor-" + std::to_string(getpid()));
    fs::create_directories(folder);
    processor = std::make_unique<CTestProcessor>(folder);
  }
  void TearDown() override {
    // Order matters: the processor is stopped and destroyed while the machine lives and before its
    // folder goes.
    processor->Stop(true);
    processor.reset();
    fs::remove_all(folder);
  }
  Sim::CScopedMachine machine;
  fs::path folder;
  std::unique_ptr<CTestProcessor> processor;
};

TEST(AudioProcessor, TheInterpolatorIsUsedForAsioBuffersLongerThanFiveMilliseconds) {
  struct Case {
    uint64_t rate;
    uint32_t frames;
    bool interpolated;
  };
  // The limit is exclusive: 240 frames at 48000 Hz are exactly 5 ms and need no interpolator, 241
  // do. At 44100 Hz 5 ms are 220.5 frames, so 220 is below and 221 above.
  for (const Case& c : {Case{48000, 240, false}, Case{48000, 241, true}, Case{44100, 220, false},
                        Case{44100, 221, true}, Case{48000, 1024, true}})
    EXPECT_EQ(CAudioProcessor::NeedsPositionInterpolator(c.rate, c.frames), c.interpolated) << c.rate << " " << c.frames;
}

TEST_F(AudioProcessorTest, RemovingTheOutputWhileRenderingClearsItAndEndsTheWriter) {
  processor->StartInVirtualTime(processor->Parameters());
  // The virtual endpoint is the default render device here, so this sound reaches the engine's
  // input.
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  ASSERT_TRUE(processor->StartAudioIOThread());
  machine->AdvanceMilliseconds(200);
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    machine->Unplug("headphones", 8);
    machine->Settle();
    machine->AdvanceMilliseconds(200);
  });
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
  EXPECT_FALSE(processor->GetOutputParameters()) << "the removal cleared the output";
}

TEST_F(AudioProcessorTest, AnOutputFormatChangeRestartsOnceAtTheNewRate) {
  processor->StartInVirtualTime(processor->Parameters());
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  ASSERT_TRUE(processor->StartAudioIOThread());
  machine->AdvanceMilliseconds(200);
  machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(44100, 2, 16));
  machine->Settle();
  machine->AdvanceMilliseconds(200);
  // The notification has only been counted so far. The test then plays the application's part and
  // runs the engine's reaction itself, off the notification thread.
  ASSERT_GE(processor->formatChanges.load(), 1);
  // Earlier starts already left entries, so growth by exactly one shows a single restart.
  const size_t stopsBefore = processor->stops.size();
  Testing::RunInVirtualTime([&] { processor->EngineFormatChange(); });
  ASSERT_TRUE(processor->GetOutputParameters());
  EXPECT_EQ(processor->GetOutputParameters()->sampleRate, 44100u);
  EXPECT_EQ(processor->stops.size(), stopsBefore + 1) << "one restart";
  EXPECT_FALSE(processor->stops.back()) << "same device and channels";
  const uint64_t before = processor->buffers.load();
  // The test does not start the audio thread again, so the count can grow only if the restart did.
  machine->AdvanceMilliseconds(300);
  EXPECT_GT(processor->buffers.load(), before) << "the new chain runs";
}

TEST_F(AudioProcessorTest, TheVirtualEndpointIsNeverAnOutput) {
  const auto devices = processor->GetOutputDevices(false);
  ASSERT_FALSE(devices.empty());
  for (const auto& d : devices) EXPECT_EQ(d->GetName().find("Kestrune Virtual Audio Device"), std::string::npos);
  EXPECT_TRUE(processor->IsVirtualDeviceDefault());
}

TEST_F(AudioProcessorTest, StopFlagsFollowWhatChanged) {
  processor->StartInVirtualTime(processor->Parameters());
  processor->StartInVirtualTime(processor->Parameters(960));
  processor->StartInVirtualTime(processor->Parameters(960, 0));
  // The first start already reports a stop, with false. A new buffer size, 480 to 960, gives false
  // too; moving the right channel from 1 to 0 gives true.
  EXPECT_EQ(processor->stops, std::vector<bool>({false, false, true}));
}

TEST_F(AudioProcessorTest, AFailedStartKeepsWhatRanBefore) {
  const auto good = processor->Parameters();
  processor->StartInVirtualTime(good);
  auto bad = processor->Parameters();
  bad->deviceId = "{no such device}";
  try {
    processor->StartInVirtualTime(bad);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Could not find output device with name {no such device}");
  }
  // The same pointer, not an equal copy: the failed start did not replace the parameters.
  EXPECT_EQ(processor->GetOutputParameters(), good);
  EXPECT_THROW(processor->Start(nullptr), CException);
  EXPECT_EQ(processor->GetOutputParameters(), good);
}

TEST_F(AudioProcessorTest, AudioRunsOnlyWhileTheVirtualDeviceIsTheDefault) {
  machine->SetDefault(Platform::eRender, "headphones");
  machine->Settle();
  processor->StartInVirtualTime(processor->Parameters());
  // With the headphones as default the chain still starts, but the audio thread does not and the
  // started hook is not called.
  EXPECT_FALSE(processor->StartAudioIOThread());
  EXPECT_EQ(processor->starts.load(), 0);

  machine->SetDefault(Platform::eRender, "virtual");
  machine->Settle();
  processor->StartInVirtualTime(processor->Parameters());
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  machine->GetRecorder("headphones").Start();
  EXPECT_TRUE(processor->StartAudioIOThread());
  machine->AdvanceMilliseconds(1500);
  // 480 frames are 10 ms, so 1.5 s bring about 150 buffers; 100 leaves room for start-up.
  EXPECT_GT(processor->buffers.load(), 100u);
  float latency = 0, output = 0;
  processor->GetLatency(latency, output);
  EXPECT_TRUE(std::isfinite(latency));
  EXPECT_TRUE(std::isfinite(output));
  EXPECT_FALSE(machine->GetRecorder("headphones").StreamTaps().empty());
}

TEST_F(AudioProcessorTest, ADeadAudioThreadIsReplacedNotReportedAsRunning) {
  processor->StartInVirtualTime(processor->Parameters());
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  // Set before the thread starts, so its first buffer throws.
  processor->failNext = true;
  EXPECT_TRUE(processor->StartAudioIOThread());
  machine->AdvanceMilliseconds(200);
  // Taken after the failure had 200 ms to happen; an equal count 200 ms later means that nothing
  // runs.
  const uint64_t before = processor->buffers.load();
  machine->AdvanceMilliseconds(200);
  EXPECT_EQ(processor->buffers.load(), before) << "the thread ended on the exception";
  // No new start of the engine: the dead thread is replaced on the same chain.
  EXPECT_TRUE(processor->StartAudioIOThread());
  // One started call per thread, though the chain was started once.
  EXPECT_EQ(processor->starts.load(), 2);
  machine->AdvanceMilliseconds(200);
  EXPECT_GT(processor->buffers.load(), before);
}

TEST_F(AudioProcessorTest, TheDebugLogFollowsEachNewChain) {
  processor->StartInVirtualTime(processor->Parameters());
  processor->StartAudioDebugLogThread(true);
  // The log is already on, so this new chain must open a second pair of files without another call
  // to start it.
  processor->StartInVirtualTime(processor->Parameters(960));
  processor->StartAudioDebugLogThread(false);
  size_t inputs = 0, outputs = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    inputs += name.rfind("InputTimeline-", 0) == 0;
    outputs += name.rfind("OutputTimeline-", 0) == 0;
  }
  EXPECT_EQ(inputs, 2u);
  EXPECT_EQ(outputs, 2u);
}

}  // namespace
}  // namespace Kestrune::Audio
