// The wrapper in this process, driven by the test host through its entry: what only the inside shows (the
// engines' configuration, the threads things run on, the receiver windows).

#include "plugin/wrapper/vst/vsteffect.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vst/testhost/vstinstance.h"
#include "platform/vst/testhost/vstmodule.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/thread.h"
#include "platform/win32/types.h"
#include "plugin/source/dawlockfile.h"
#include "plugin/source/statechunk.h"
#include "plugin/source/tests/profilefiles.h"

namespace Kestrune::Wrapper {
namespace {

using Platform::Vst::AudioChannels;
using Platform::Vst::HostOp;
using Platform::Vst::ThreadKind;
using Platform::Vst::VstInstance;
using Platform::Vst::VstModule;

class VstEffectTest : public ::testing::Test {
 protected:
  std::unique_ptr<VstInstance> Make() { return module_->Instantiate(); }

  static VstEffect& EffectOf(VstInstance& instance) {
    return dynamic_cast<VstEffect&>(*static_cast<Kestrune::Vst::AudioEffect*>(instance.Record()->object));
  }

  static Platform::DWORD MessageThreadId() {
    Platform::DWORD id = 0;
    PluginMessageThread::Call([&] { id = Platform::GetCurrentThreadId(); });
    return id;
  }

  // A chunk holding `xml` as the processor writes it.
  static std::vector<uint8_t> Chunk(const std::string& xml) {
    juce::MemoryBlock block;
    WriteStateChunk(*juce::parseXML(xml), block);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(bytes, bytes + block.getSize());
  }

  // Headphone mode with a loaded profile and the mixed-phase filter, so that its engine has a latency.
  std::vector<uint8_t> ProfileChunk() {
    const std::string profile = PluginTesting::WriteProfile(folder_.path() / "profile.kshp");
    return Chunk("<state headphoneModeEnabled=\"1\"><settingsHP profile=\"" + profile +
                 "\" bypassEnabled=\"0\" filterType=\"1\"/><settingsLS/></state>");
  }

  Platform::CScopedLocalAppData root_;
  PluginTesting::CTestFolder folder_;
  std::shared_ptr<VstModule> module_ = VstModule::FromEntry(&VstEffect::Create);
};

TEST_F(VstEffectTest, PreparationGivesBothEnginesTheHostsRateAndTheirBlockSize) {
  auto effect = Make();
  effect->Open();
  effect->SetSampleRate(48000.0f);
  effect->SetBlockSize(0);
  effect->Resume();
  JuceAudioProcessor& processor = EffectOf(*effect).GetProcessor();
  for (bool headphone : {true, false}) {
    auto& engine = processor.GetEngine(headphone);
    auto scope = engine.OpenScope();
    EXPECT_EQ(engine.GetImplementation().Queued().sampleRate, 48000u);
    EXPECT_EQ(engine.GetImplementation().Queued().blockSize, 32u);
  }
  effect->Suspend();
  effect->SetBlockSize(3000);
  effect->Resume();
  auto scope = processor.GetEngine(true).OpenScope();
  EXPECT_EQ(processor.GetEngine(true).GetImplementation().Queued().blockSize, 2048u);
  EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
  EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
}

// Construction runs on the message thread (so the receiver windows are bound to it), each instance with its
// own window; the lock file's instance count follows the effects.
TEST_F(VstEffectTest, EachEffectMakesItsReceiverWindowOnTheMessageThread) {
  auto first = Make();
  auto second = Make();
  const Platform::HWND a = EffectOf(*first).GetProcessor().GetReceiverWindow().GetWindow();
  const Platform::HWND b = EffectOf(*second).GetProcessor().GetReceiverWindow().GetWindow();
  EXPECT_NE(a, b);
  EXPECT_EQ(Platform::GetWindowThreadProcessId(a, nullptr), MessageThreadId());
  EXPECT_EQ(Platform::GetWindowThreadProcessId(b, nullptr), MessageThreadId());
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 2);
  EXPECT_EQ(PluginMessageThread::UseCount(), 2);
  EXPECT_TRUE(first->Close());
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 1);
  EXPECT_TRUE(second->Close());
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 0);
  EXPECT_EQ(PluginMessageThread::UseCount(), 0);
}

// Processing stays on the audio thread; a latency change raised on the message thread (by a chunk) reaches
// the host on the host's own thread, once its call returns.
TEST_F(VstEffectTest, RequestsComeFromTheThreadsTheHostCalledOn) {
  auto effect = Make();
  effect->Open();
  effect->SetSampleRate(48000.0f);
  effect->SetBlockSize(64);
  effect->Resume();
  const int before = effect->Record()->initialDelay;
  ASSERT_EQ(effect->SetChunk(ProfileChunk(), false), 0);
  JuceAudioProcessor& processor = EffectOf(*effect).GetProcessor();
  EXPECT_GT(processor.getLatencySamples(), 0);
  EXPECT_NE(effect->Record()->initialDelay, before);
  EXPECT_EQ(effect->Record()->initialDelay, processor.getLatencySamples());
  EXPECT_EQ(effect->Journal().CountOf(HostOp::IoChanged), 1u);
  EXPECT_TRUE(effect->Journal().ExpectOnlyFrom(HostOp::IoChanged, ThreadKind::Test));

  effect->ProcessOnAudioThread([&] {
    AudioChannels in(2, std::vector<float>(64, 0.25f)), out;
    for (int block = 0; block < 8; ++block) effect->Process(in, out, true);
  });
  effect->JoinAudioThread();
  EXPECT_EQ(effect->Journal().CountOf(HostOp::ProcessLevel), 8u);
  EXPECT_TRUE(effect->Journal().ExpectOnlyFrom(HostOp::ProcessLevel, ThreadKind::Audio));
  EXPECT_TRUE(effect->Close());
  EXPECT_TRUE(effect->Faults().empty());
}

// Request 23 each block; the processor hears of offline rendering only when the answer changes to or from it.
TEST_F(VstEffectTest, TheProcessLevelSwitchesOfflineRenderingOnAndOff) {
  auto effect = Make();
  effect->Open();
  effect->Resume();
  JuceAudioProcessor& processor = EffectOf(*effect).GetProcessor();
  AudioChannels in(2, std::vector<float>(32, 0.0f)), out;
  const struct {
    Platform::Vst::ProcessLevel level;
    bool offline;
  } steps[] = {{Platform::Vst::ProcessLevel::Realtime, false}, {Platform::Vst::ProcessLevel::Offline, true},
               {Platform::Vst::ProcessLevel::Prefetch, false}, {Platform::Vst::ProcessLevel::Offline, true},
               {Platform::Vst::ProcessLevel::Unknown, false}};
  for (const auto& step : steps) {
    effect->SetProcessLevel(step.level);
    effect->Process(in, out, true);
    EXPECT_EQ(processor.isNonRealtime(), step.offline) << static_cast<int>(step.level);
  }
  EXPECT_TRUE(effect->Close());
}

TEST_F(VstEffectTest, AProcessorThatCannotBeMadeGivesNoEffectAndLeavesNothingRunning) {
  {
    Platform::CScopedFailure failure("RegisterClassExW", 5);
    EXPECT_THROW(Make(), std::runtime_error);
  }
  EXPECT_EQ(PluginMessageThread::UseCount(), 0);
  EXPECT_EQ(DawLockFile::GetInstanceCount(), 0);
  auto effect = Make();  // and the next one works
  EXPECT_TRUE(effect->Close());
}

}  // namespace
}  // namespace Kestrune::Wrapper
