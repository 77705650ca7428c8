#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ambivox/audio/audioprocessor.h"
#include "ambivox/audio/tests/virtualdevicetesting.h"
#include "platform/asio/tests/asiotesting.h"
#include "platform/sim/source.h"

namespace Kestrune::Audio {
namespace {

namespace Sim = Platform::Sim;
namespace fs = std::filesystem;

// An engine whose output is an ASIO driver; the virtual device stays the WASAPI default render endpoint.
class CAsioProcessor : public CAudioProcessor {
 public:
  explicit CAsioProcessor(const fs::path& folder)
      : CAudioProcessor(folder.wstring(), this, this, kAudioDeviceKindAsio, nullptr, {}) {
    GetEnumerator()->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi | kAudioDeviceKindAsio);
  }
  // As the application does: the reset request is only noted on the driver's thread.
  void OnSessionFormatChanged(void*) override { ++resets; }
  void EngineFormatChange() { CAudioProcessor::OnSessionFormatChanged(nullptr); }
  void ProcessAudio(IAudioSampleBuffer&) override { ++buffers; }
  std::shared_ptr<COutputDeviceParameters> Parameters(uint32_t bufferSize) {
    auto p = std::make_shared<COutputDeviceParameters>();
    for (const auto& d : GetOutputDevices(true))
      if (d->GetApiKind() == kAudioDeviceKindAsio) p->deviceId = d->GetId();
    p->bufferSize = bufferSize;
    p->sampleRate = 48000;
    p->leftChannel = 0;
    p->rightChannel = 1;
    return p;
  }
  std::atomic<int> resets{0};
  std::atomic<uint64_t> buffers{0};
};

class AudioProcessorAsio : public testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("processor-asio-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Testing::RunInVirtualTime([&] { processor = std::make_unique<CAsioProcessor>(folder); });
  }
  void TearDown() override {
    processor->Stop(true);
    processor.reset();
    fs::remove_all(folder);
  }
  // Starts the chain at `frames` and lets the audio run for a while.
  void Run(uint32_t frames) {
    const auto p = processor->Parameters(frames);
    ASSERT_FALSE(p->deviceId.empty()) << "the ASIO driver is an output";
    Testing::RunInVirtualTime([&] { processor->Start(p); });
    ASSERT_TRUE(processor->StartAudioIOThread());
    machine->AdvanceMilliseconds(300);
  }
  // The ASIO calls since `from` (a journal sequence number), as "method" names.
  std::vector<std::string> AsioCalls(uint64_t from = 0) const {
    std::vector<std::string> calls;
    for (const auto& e : machine->GetJournal().Query("asio.IASIO.*", "Sim Interface"))
      if (e.sequence >= from) calls.push_back(e.point.substr(std::string("asio.IASIO.").size()));
    return calls;
  }
  uint64_t NextSequence() const {
    const auto all = machine->GetJournal().Query();
    return all.empty() ? 0 : all.back().sequence + 1;
  }

  Sim::Testing::CScopedAsioMachine machine{{Sim::Testing::SimInterface()}};
  fs::path folder;
  std::unique_ptr<CAsioProcessor> processor;
};

// Buffers created and not yet disposed of, at most: two would be two writers on one driver.
int MostActiveWriters(const std::vector<std::string>& calls) {
  int active = 0, most = 0;
  for (const auto& c : calls) {
    if (c == "createBuffers") most = std::max(most, ++active);
    if (c == "disposeBuffers") --active;
  }
  return most;
}

TEST_F(AudioProcessorAsio, AResetRestartsTheWriterAfterTheOldOneIsGone) {
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  Run(256);
  ASSERT_TRUE(Sim::Asio("Sim Interface").Running());
  const uint64_t mark = NextSequence();
  Sim::Asio("Sim Interface").SetHardwareRate(44100);
  machine->Settle();
  machine->AdvanceMilliseconds(50);
  ASSERT_EQ(processor->resets.load(), 1) << "the reset request reached the engine's listener";

  Testing::RunInVirtualTime([&] { processor->EngineFormatChange(); });
  const std::vector<std::string> calls = AsioCalls(mark);
  std::vector<std::string> order;
  for (const auto& c : calls)
    if (c == "stop" || c == "disposeBuffers" || c == "createBuffers" || c == "start") order.push_back(c);
  EXPECT_EQ(order, std::vector<std::string>({"stop", "disposeBuffers", "createBuffers", "start"}));
  EXPECT_EQ(MostActiveWriters(AsioCalls()), 1);
  EXPECT_TRUE(machine->GetJournal().Query("asio.clobber").empty());
  ASSERT_TRUE(processor->GetOutputParameters());
  EXPECT_EQ(processor->GetOutputParameters()->sampleRate, 44100u);

  const uint64_t before = processor->buffers.load();
  machine->AdvanceMilliseconds(300);
  EXPECT_GT(processor->buffers.load(), before) << "the new chain runs";
  EXPECT_TRUE(Sim::Asio("Sim Interface").Running());
}

TEST_F(AudioProcessorAsio, AResetWithNothingChangedLeavesTheChainRunning) {
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  Run(256);
  const auto running = processor->GetOutputParameters();
  const uint64_t mark = NextSequence();
  Sim::Asio("Sim Interface").Message(Platform::kAsioResetRequest, 0);
  machine->Settle();
  machine->AdvanceMilliseconds(50);
  ASSERT_EQ(processor->resets.load(), 1);
  // What the application compares before it restarts: the refreshed parameters are the running ones.
  COutputDeviceParameters refreshed = *running;
  processor->RefreshOutputParameters(refreshed);
  EXPECT_EQ(refreshed.sampleRate, running->sampleRate);
  EXPECT_EQ(refreshed.bufferSize, running->bufferSize);
  machine->AdvanceMilliseconds(300);
  for (const auto& c : AsioCalls(mark)) EXPECT_TRUE(c != "stop" && c != "disposeBuffers" && c != "createBuffers") << c;
  EXPECT_EQ(processor->GetOutputParameters(), running);
}

// The interface unplugged while it plays: the driver asks for a reset and stops. Whatever the restart the
// application then runs makes of it, there is never a second writer and the engine stops cleanly.
TEST_F(AudioProcessorAsio, AnInterfaceUnpluggedWhilePlayingLeavesOneWriterAtMost) {
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  Run(256);
  Sim::Asio("Sim Interface").UnplugInterface();
  machine->Settle();
  machine->AdvanceMilliseconds(100);
  EXPECT_GE(processor->resets.load(), 1);
  try {
    Testing::RunInVirtualTime([&] { processor->EngineFormatChange(); });
  } catch (const std::exception&) {
    EXPECT_TRUE(processor->GetOutputParameters()) << "a failed restart keeps what ran before";
  }
  EXPECT_EQ(MostActiveWriters(AsioCalls()), 1);
  processor->Stop(true);
  EXPECT_FALSE(Sim::Asio("Sim Interface").Running());
  EXPECT_FALSE(Sim::Asio("Sim Interface").ThreadEnded()) << "no exception escaped into the driver's thread";
}

// Past 5 ms a buffer, the virtual device hears the position from the interpolator every 5 ms, not once a
// buffer: at 1024 frames and 48 kHz, about 240 frames apart.
TEST_F(AudioProcessorAsio, LongBuffersReportPositionsEveryFiveMilliseconds) {
  machine->Play("default render", std::make_shared<Sim::SineSource>(1000, -6, 0, 2));
  Run(1024);
  const uint64_t mark = NextSequence();
  machine->AdvanceMilliseconds(1000);
  std::vector<std::pair<int64_t, Platform::LONGLONG>> positions;
  for (const auto& e : machine->GetJournal().Query("ks.DeviceIoControl", "virtual"))
    if (e.sequence >= mark && e.arguments.rfind("SET 13=", 0) == 0)
      positions.emplace_back(std::stoll(e.arguments.substr(7)), e.ticks);
  ASSERT_GT(positions.size(), 150u) << "about 200 in one second";
  for (size_t i = 1; i < positions.size(); ++i) {
    const int64_t step = positions[i].first - positions[i - 1].first;
    const double ms = double(positions[i].second - positions[i - 1].second) / 10000.0;  // 100 ns units
    EXPECT_NEAR(double(step), 240.0, 24.0) << "at " << i;
    EXPECT_NEAR(ms, 5.0, 0.5) << "at " << i;
  }
}

}  // namespace
}  // namespace Kestrune::Audio
