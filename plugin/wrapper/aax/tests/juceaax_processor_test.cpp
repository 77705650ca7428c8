// The effect object in this program, where its processor can be seen: threads, the host's bypass and the play
// head.
#include "plugin/wrapper/aax/juceaax_processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/aax/processing.h"
#include "platform/aax/testhost/aaxtesthost.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/thread.h"
#include "plugin/aax/entry/entrypoints.h"
#include "plugin/source/juceaudioprocessor.h"

namespace Kestrune::Wrapper::Aax {
namespace {

// Creates effects from the Create function linked into this program, so a test can hold the
// JuceAAX_Processor itself and look at its processor. The host is a member, so a switch set in one
// test is gone in the next; one that matters while the effect binds to the host has to be set
// before NewEffect.
class JuceAaxProcessorTest : public ::testing::Test {
 protected:
  // Checks with EXPECT because the ASSERT macros work only in functions that return void. The
  // result starts as an error, so a creation that leaves it unwritten fails as well.
  JuceAAX_Processor& NewEffect() {
    Result result = kErrorMissing;
    const int instance = host.CreateEffect(&JuceAAX_Processor::Create, &result);
    EXPECT_EQ(result, kSuccess);
    // The host hands out the interface it holds; the downcast is right because Create, passed just
    // above, made this object.
    return *static_cast<JuceAAX_Processor*>(host.Effect(instance));
  }

  Platform::Aax::CAaxTestHost host;
};

TEST_F(JuceAaxProcessorTest, TheProcessorLivesOnTheMessageThread) {
  JuceAAX_Processor& effect = NewEffect();
  // Windows ties a window to the thread that created it, so the receiver window's owner tells on
  // which thread the processor was made. An invalid window gives thread id 0, which would also
  // differ from this thread; hence the separate check against 0.
  const Platform::HWND receiver = effect.Processor().GetReceiverWindow().GetWindow();
  const Platform::DWORD owner = Platform::GetWindowThreadProcessId(receiver, nullptr);
  EXPECT_NE(owner, 0u);
  EXPECT_NE(owner, Platform::GetCurrentThreadId());
  EXPECT_EQ(effect.Processor().wrapperType, juce::AudioProcessor::wrapperType_AAX);
  EXPECT_EQ(effect.Processor().getSampleRate(), 48000.0);
  EXPECT_EQ(effect.Processor().getBlockSize(), JuceAAX_Processor::kPreparedBlockSize);
  EXPECT_EQ(effect.Channels(), 2);
}

TEST_F(JuceAaxProcessorTest, ALatencyChangeReachesTheHost) {
  JuceAAX_Processor& effect = NewEffect();
  Platform::Aax::CHostController& controller = host.Controller(0);
  ASSERT_TRUE(controller.Latency().has_value());
  // The processor may start with a latency of its own, so the test works from that value. JUCE
  // reports a latency only when it changes, and adding 123 makes sure that it does.
  const int32_t initial = *controller.Latency();
  effect.Processor().setLatencySamples(initial + 123);
  EXPECT_EQ(controller.Latency(), initial + 123);
  // After Uninitialize there is no controller to tell.
  effect.Uninitialize();
  // The controller is still there to be read. Seven differs from 123, so a report that slipped
  // through would show in the next check.
  effect.Processor().setLatencySamples(initial + 7);
  EXPECT_EQ(controller.Latency(), initial + 123);
}

TEST_F(JuceAaxProcessorTest, OtherLayoutsThanStereoLeaveTheAudioAlone) {
  // Has to come before NewEffect, because the layout is read while the effect is set up. An
  // unusable layout is no error: creation succeeds, with zero channels.
  host.Switches().outputLayout = kLayoutNone;
  JuceAAX_Processor& effect = NewEffect();
  EXPECT_EQ(effect.Channels(), 0);
  EXPECT_EQ(effect.Processor().getTotalNumOutputChannels(), 0);
}

TEST_F(JuceAaxProcessorTest, TheBypassFieldSetsTheHostBypass) {
  JuceAAX_Processor& effect = NewEffect();
  void* privateBlock = nullptr;
  // The private block is one pointer, and the effect writes its own address there. Process is
  // static and gets no object, so this field is its way back to the effect.
  EXPECT_EQ(effect.ResetFieldData(kFieldPrivate, &privateBlock, sizeof privateBlock), kSuccess);
  EXPECT_EQ(privateBlock, static_cast<void*>(&effect));

  std::vector<float> left{0.5f, -0.25f, 1.0f}, right{0.0f, 0.125f, -1.0f};
  // 9.0 occurs in neither input, so an output that was left unwritten shows up.
  std::vector<float> outLeft(3, 9.0f), outRight(3, 9.0f);
  const float* inputs[] = {left.data(), right.data()};
  float* outputs[] = {outLeft.data(), outRight.data()};
  int32_t frames = 3;
  struct Case {
    // Null stands for a bypass field without data and counts as not bypassed.
    const int32_t* bypass;
    bool hostBypassed;
  };
  const int32_t on = 1, off = 0;
  // The null case comes right after a bypassed block, so it passes only if the missing field
  // really switches the bypass off and not if the last value is kept.
  for (const Case& c : {Case{&on, true}, Case{&off, false}, Case{&on, true}, Case{nullptr, false}}) {
    // The entries go by position and must stay in the order of the field numbers: inputs, outputs,
    // frame count, bypass, private block. The last is the address of the pointer, not the pointer
    // itself.
    void* fields[kFieldCount] = {inputs, outputs, &frames, const_cast<int32_t*>(c.bypass), &privateBlock};
    void* contexts[] = {fields};
    // The contexts are a range given by its begin and its end, one past the last; here it holds
    // one instance.
    JuceAAX_Processor::Process(contexts, contexts + 1);
    EXPECT_EQ(effect.Processor().IsHostBypassed(), c.hostBypassed);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
  }
}

TEST_F(JuceAaxProcessorTest, ThePlayHeadReadsTheHostsTransport) {
  auto& transport = host.Switches().transport;
  transport.tempo = 90.0;
  transport.numerator = 3;
  transport.denominator = 8;
  transport.playing = true;
  // A quarter note is 960000 ticks, so 1920000 ticks read as quarter 2.0 and the loop runs from
  // 1.0 to 4.0.
  transport.ticks = 1920000;
  transport.looping = true;
  transport.loopStart = 960000;
  transport.loopEnd = 4 * 960000;
  // At 48000 samples a second, 96000 samples are 2.0 s and the stopped position of 24000 is 0.5 s.
  // The two differ so that the test can tell which one was read.
  transport.samplePosition = 96000;
  transport.stoppedPosition = 24000;
  JuceAAX_Processor& effect = NewEffect();

  auto position = effect.PlayHead().getPosition();
  ASSERT_TRUE(position.hasValue());
  EXPECT_EQ(*position->getBpm(), 90.0);
  EXPECT_EQ(position->getTimeSignature()->numerator, 3);
  EXPECT_EQ(position->getTimeSignature()->denominator, 8);
  EXPECT_TRUE(position->getIsPlaying());
  EXPECT_EQ(*position->getPpqPosition(), 2.0);
  EXPECT_TRUE(position->getIsLooping());
  EXPECT_EQ(position->getLoopPoints()->ppqStart, 1.0);
  EXPECT_EQ(position->getLoopPoints()->ppqEnd, 4.0);
  EXPECT_EQ(*position->getTimeInSamples(), 96000);
  EXPECT_EQ(*position->getTimeInSeconds(), 2.0);

  // Stopped: the stopped position.
  transport.playing = false;
  // The effect was made while the transport was playing; the new answer shows that the transport
  // is read at each call and not kept from the start.
  position = effect.PlayHead().getPosition();
  EXPECT_FALSE(position->getIsPlaying());
  EXPECT_EQ(*position->getTimeInSamples(), 24000);
  EXPECT_EQ(*position->getTimeInSeconds(), 0.5);

  // After Uninitialize there is no transport to read.
  effect.Uninitialize();
  EXPECT_FALSE(effect.PlayHead().getPosition().hasValue());
}

TEST_F(JuceAaxProcessorTest, WithoutTheExtendedTransportAStoppedPlayHeadUsesTheCurrentPosition) {
  // The interface has to be withheld before the effect exists, because the effect asks for it
  // while it binds to the host.
  host.Switches().withheld.push_back(kIidTransportExt);
  host.Switches().transport.samplePosition = 480;
  host.Switches().transport.stoppedPosition = 24000;
  JuceAAX_Processor& effect = NewEffect();
  const auto position = effect.PlayHead().getPosition();
  ASSERT_TRUE(position.hasValue());
  // 480 is the running position; 24000 would mean that the stopped position had been reached in
  // spite of the withheld interface.
  EXPECT_EQ(*position->getTimeInSamples(), 480);
  EXPECT_EQ(*position->getBpm(), 120.0);
}

// The plug-in registered in this program: the host's bypass packet reaches the processor through the
// described data-in port and the registered procedure.
TEST(JuceAaxDescriptionTest, TheBypassPacketReachesTheProcessorThroughTheProcedure) {
  Platform::Aax::CAaxTestHost host;
  // The entry points linked into this program take the place of a loaded module. The whole path
  // from startup over registration to the procedure runs, and the processor can still be looked
  // at.
  host.Attach({&ACFStartup, &ACFGetSDKVersion, &ACFRegisterPlugin, &ACFRegisterComponent, &ACFGetClassFactory,
               &ACFCanUnloadNow, &ACFShutdown});
  ASSERT_EQ(host.Startup(), kSuccess);
  ASSERT_EQ(host.Register(), kSuccess);
  Result result = kErrorMissing;
  const int instance = host.CreateEffect(&result);
  ASSERT_EQ(result, kSuccess);
  auto& effect = *static_cast<JuceAAX_Processor*>(host.Effect(instance));
  struct Step {
    double bypass;  // < 0: no update before the packets are posted
    bool hostBypassed;
  };
  // Without an update, the state of the step before must hold: the third step posts nothing new
  // and the bypass stays on. -1.0 lies outside the normalized range, so it can mark such steps.
  for (const Step& step : {Step{-1.0, false}, Step{1.0, true}, Step{-1.0, true}, Step{0.0, false}, Step{1.0, true}}) {
    SCOPED_TRACE(step.bypass);
    if (step.bypass >= 0.0) {
      EXPECT_EQ(effect.UpdateParameterNormalizedValue("MasterBypassID", step.bypass, 0), kSuccess);
    }
    // The update alone does not reach the procedure. The post carries the value to the host, and
    // the next Process finds it in the bypass field.
    EXPECT_EQ(effect.PostDirtyPackets(), kSuccess);
    ASSERT_TRUE(host.Process({instance}, 64));
    EXPECT_EQ(effect.Processor().IsHostBypassed(), step.hostBypassed);
    // A new processor passes the audio unchanged with or without the bypass, so the samples cannot
    // tell the two states apart; the flag checked above does.
    EXPECT_EQ(host.Outputs(instance), host.Inputs(instance));
  }
  EXPECT_EQ(host.ReleaseEffect(instance), kSuccess);
  // The answer is used as a count of live objects, not as yes or no: 0 means that nothing is left.
  EXPECT_EQ(host.CanUnloadNow(), 0);
  EXPECT_EQ(host.Shutdown(), kSuccess);
  host.Unload();
  // Comparing the list rather than its length makes a failure print the entries.
  EXPECT_EQ(host.CountsOffStart(), std::vector<std::string>{});
}

}  // namespace
}  // namespace Kestrune::Wrapper::Aax
