/*
 * Checks the free functions that read identity, direction and formats from a WASAPI endpoint, with
 * a simulated machine in place of real devices. The tests take the normal answers first where
 * there are any, then inject a fault into a single COM call and compare the text and kind of the
 * exception. Counting outstanding CoTaskMem shows that strings, property values and formats handed
 * out by COM are freed, on error paths as well.
 */
#include "core/audio/windowswasapihelpers.h"

#include <gtest/gtest.h>

#include "core/audio/tests/wasapitesting.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/textconversion.h"
#include "platform/com/cotaskmem.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::Device;

class WasapiHelpers : public ::testing::Test {
 protected:
  Sim::CScopedMachine machine;
};

TEST_F(WasapiHelpers, IdentityNameAndDirection) {
  auto headphones = Device(*machine, "headphones");
  auto microphone = Device(*machine, "microphone");
  const auto endpoint = machine->GetEndpoint("headphones");
  EXPECT_EQ(GetDeviceFriendlyName(headphones), "Headphones (Sim USB Headset)");
  EXPECT_EQ(GetEndpointId(headphones), WideToUtf8Text(endpoint->id));
  EXPECT_EQ(GetDeviceContainerId(headphones), WideToUtf8Text(GuidText(endpoint->containerId)));
  // Both endpoints of a headset carry the same container ID, so an output can be matched with its
  // input by comparing it.
  EXPECT_EQ(GetDeviceContainerId(headphones), GetDeviceContainerId(microphone)) << "one headset";
  EXPECT_EQ(GetDeviceDirection(headphones), 2);
  EXPECT_EQ(GetDeviceDirection(microphone), 1);
  EXPECT_TRUE(Sim::OutstandingCoTaskMem().empty()) << "every text and value was freed";
  machine->SetFriendlyName("headphones", L"Kopfhörer");
  // The UTF-16 name comes back as UTF-8: the one character ö turns into the two bytes C3 B6.
  EXPECT_EQ(GetDeviceFriendlyName(headphones), "Kopfh\xC3\xB6rer");
  // A property the endpoint lacks reads as empty.
  Sim::Faults::Fail({"coreaudio.IPropertyStore.GetValue", "PKEY_Device_FriendlyName", Sim::FaultWhen::NextCalls(),
                     Sim::FaultEffect::Altered("empty")});
  EXPECT_EQ(GetDeviceFriendlyName(headphones), "");
  // An ID that cannot be read throws, whereas the missing name above is an ordinary empty answer.
  Sim::Faults::Fail({"coreaudio.IMMDevice.GetId", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(E_OUTOFMEMORY)});
  ExpectException([&] { GetEndpointId(headphones); }, Literal("COM call failed with 0x8007000e"), ComError);
}

TEST_F(WasapiHelpers, DataFlows) {
  // Directions are bits, input 1 and output 2, so the mask for eAll is 1 | 2 = 3. As a single
  // direction eAll has no answer and is refused; the number in the text is the enum value, 2.
  EXPECT_EQ(DataFlowToDirection(eRender), 2);
  EXPECT_EQ(DataFlowToDirection(eCapture), 1);
  ExpectException([] { DataFlowToDirection(eAll); }, "Invalid data flow 2", UnexpectedError);
  EXPECT_EQ(DataFlowToDirectionMask(eAll), 3);
  EXPECT_EQ(DataFlowToDirectionMask(eCapture), 1);
  ExpectException([] { DataFlowToDirectionMask(static_cast<EDataFlow>(7)); }, "Invalid data flow 7", UnexpectedError);
  EXPECT_EQ(ToUtf8(L"", 0), "");
}

TEST_F(WasapiHelpers, MixAndSharedModeFormats) {
  auto speakers = Device(*machine, "speakers");
  const CAudioStreamFormat mix = GetDeviceMixFormat(speakers);
  EXPECT_EQ(mix.sampleRate, 44100u);
  EXPECT_EQ(mix.bitsPerSample, 32u);
  EXPECT_TRUE(mix.isFloat);
  EXPECT_TRUE(mix.hasChannelMask);
  // Mask 3 is front left (1) plus front right (2).
  EXPECT_EQ(mix.channelMask, 3u);
  const CAudioStreamFormat shared = GetSharedModeFormat(speakers);
  EXPECT_EQ(shared.bitsPerSample, 24u);
  EXPECT_FALSE(shared.isFloat);
  EXPECT_EQ(shared.channelCount, 2u);
  EXPECT_TRUE(Sim::OutstandingCoTaskMem().empty());

  // The faults follow the order of the calls: activation first, then the format query. A null
  // format that arrives with a success code is reported as E_POINTER, 0x80004003, and not
  // dereferenced.
  const struct {
    Sim::FaultSpec fault;
    std::string message;
    int kind;
  } failures[] = {
      {{"coreaudio.IMMDevice.Activate", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(E_FAIL)},
       Literal("IMMDevice::Activate(__uuidof(IAudioClient), ...) failed with 0x80004005"), ComError},
      {{"coreaudio.IAudioClient.GetMixFormat", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(E_OUTOFMEMORY)},
       Literal("IAudioClient::GetMixFormat() failed with 0x8007000e"), ComError},
      {{"coreaudio.IAudioClient.GetMixFormat", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Altered("null format")},
       Literal("IAudioClient::GetMixFormat() failed with 0x80004003"), ComError},
  };
  for (const auto& f : failures) {
    // Each fault has to be spent by its own case; an Activate() that kept failing would hide the
    // GetMixFormat() errors after it.
    Sim::Faults::Fail(f.fault);
    ExpectException([&] { GetDeviceMixFormat(speakers); }, f.message, f.kind);
  }
  // Just the format property is emptied, so the friendly name can still be read for the message.
  Sim::Faults::Fail({"coreaudio.IPropertyStore.GetValue", "PKEY_AudioEngine_DeviceFormat", Sim::FaultWhen::NextCalls(),
                     Sim::FaultEffect::Altered("empty")});
  ExpectException([&] { GetSharedModeFormat(speakers); },
                  Literal("Empty shared-mode format was returned by the device Speakers (Sim HD Audio)"), UnexpectedError);
}

TEST_F(WasapiHelpers, ADeviceFormatBlobTooShortForItsStructureCountsAsEmpty) {
  auto speakers = Device(*machine, "speakers");
  // A WAVEFORMATEX takes 18 bytes and a WAVEFORMATEXTENSIBLE 40. So 0 is no blob at all, 10 ends
  // inside the basic header, and 30 holds that header but cuts off the extension.
  for (double bytes : {0.0, 10.0, 30.0}) {
    Sim::Faults::Fail({"coreaudio.IPropertyStore.GetValue", "PKEY_AudioEngine_DeviceFormat", Sim::FaultWhen::NextCalls(),
                       Sim::FaultEffect::Altered("fewer bytes", bytes)});
    ExpectException([&] { GetSharedModeFormat(speakers); },
                    Literal("Empty shared-mode format was returned by the device Speakers (Sim HD Audio)"), UnexpectedError);
  }
  EXPECT_TRUE(Sim::OutstandingCoTaskMem().empty());
}

}  // namespace
}  // namespace Kestrune::Audio
