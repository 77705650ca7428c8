/*
 * Runs the Windows audio device enumerator against a simulated machine with render and capture
 * endpoints. Initialize reports the devices it finds to a recording listener straight away; later
 * changes on the machine become notifications that are queued and replayed on a consumer thread as
 * the simulated clock advances. Most tests therefore create an enumerator, empty the listener,
 * change the machine, advance the clock and compare the recorded lines. Injected faults cover
 * calls that fail and notifications that are lost or reordered. The scenarios at the end add a
 * running writer or a volume change to the same flow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/asynchronouswasapiwriter.h"
#include "core/audio/tests/enumeratortesting.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowsaudiodeviceenumerator.h"
#include "core/audio/windowsdirectsounddevice.h"
#include "core/audio/windowswasapidevice.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/com/guid.h"
#include "platform/coreaudio/dsound.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/process.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CRecordingListener;

// The simulated machine starts with these three render and two capture endpoints, with the virtual
// one as default output. The device counts in the tests follow from that: three for outputs alone,
// five for both directions.
constexpr const char* kSpeakers = "Speakers (Sim HD Audio)";
constexpr const char* kHeadphones = "Headphones (Sim USB Headset)";
constexpr const char* kVirtual = "Speakers (Kestrune Virtual Audio Device)";
constexpr const char* kMicrophone = "Microphone (Sim USB Headset)";
constexpr const char* kMeasurement = "Measurement Mic (Sim USB Mic)";

std::vector<std::string> Names(const std::vector<std::shared_ptr<CAudioDevice>>& devices) {
  std::vector<std::string> names;
  for (auto& d : devices) names.push_back(d->GetName());
  return names;
}

// A bare braced list cannot be a macro argument. The call gives it a type, and its parentheses
// keep the commas inside one EXPECT_EQ argument.
std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

class WindowsEnumerator : public ::testing::Test {
 protected:
  // The listener is attached before Initialize, so the "added" lines of the first enumeration are
  // already recorded on return. Tests that care about later changes drop them with
  // listener.Take(). If Initialize throws, the exception reaches the caller and the half-made
  // enumerator is released.
  std::shared_ptr<CAudioDeviceEnumerator> Make(int dataFlowMask = kDataFlowOutput, int kindMask = kAudioDeviceKindWasapi) {
    auto made = CreateAudioDeviceEnumerator(&listener, nullptr, {});
    made->Initialize(dataFlowMask, kindMask);
    return made;
  }
  // The consumer thread looks at its queue every 10 ms.
  std::vector<std::string> Replayed() {
    // 30 ms gives the consumer thread several passes, which leaves room for work that one pass
    // puts off to the next.
    machine->AdvanceMilliseconds(30);
    // Take also empties the listener, so each call returns just what was recorded since the one
    // before.
    return listener.Take();
  }
  // Looks the device up afresh on each call and returns null when no held output has the name.
  // Tests use the null as proof of absence, and compare the pointer to see whether a device object
  // was replaced.
  std::shared_ptr<CAudioDevice> Output(const std::string& name) {
    for (auto& d : enumerator->GetOutputDevices())
      if (d->GetName() == name) return d;
    return nullptr;
  }
  // The machine keeps endpoint ids as wide strings, while devices, log lines and SetDefaultDevice
  // use UTF-8.
  std::string Id(const std::string& endpoint) { return WideToUtf8Text(machine->GetEndpoint(endpoint)->id); }

  Sim::CScopedMachine machine;
  CRecordingListener listener;
  // Declared last so that it is destroyed first: it holds a plain pointer to the listener and gets
  // its notifications from the machine.
  std::shared_ptr<CAudioDeviceEnumerator> enumerator;
};

TEST_F(WindowsEnumerator, InitializeAddsTheActiveEndpointsAndTakesTheDefaults) {
  // Unplugged before the enumerator exists, so of the five endpoints four are active and get
  // added.
  machine->Unplug("speakers");
  enumerator = Make(kDataFlowBoth);
  EXPECT_EQ(listener.Take(), Lines({"added " + std::string(kMicrophone), "added " + std::string(kMeasurement),
                                    "added " + std::string(kHeadphones), "added " + std::string(kVirtual)}))
      << "inputs first, each in enumeration order";
  auto outputs = enumerator->GetOutputDevices();
  ASSERT_EQ(outputs.size(), 2u);
  // The held list is ordered by id, which need not be the order in which the adds were reported.
  EXPECT_TRUE(std::is_sorted(outputs.begin(), outputs.end(), [](auto& a, auto& b) { return a->GetId() < b->GetId(); }));
  EXPECT_EQ(enumerator->GetDefaultOutputDevice()->GetName(), kVirtual);
  EXPECT_EQ(enumerator->GetDefaultInputDevice()->GetName(), kMicrophone);
  EXPECT_EQ(enumerator->GetDevices().size(), 4u);
  EXPECT_EQ(enumerator->GetDevices()[0]->GetDirection(), kAudioDeviceInput);

  // Mask 3 would bring in DirectSound devices as well, so a second run that did any work would
  // show up as new adds.
  const std::string again = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { enumerator->Initialize(kDataFlowBoth, 3); });
  EXPECT_NE(again.find("Initialize() was called again"), std::string::npos) << again;
  EXPECT_TRUE(listener.Take().empty()) << "a second Initialize returns at once and changes nothing";
}

TEST_F(WindowsEnumerator, WithOutputsOnlyNoInputEverEnters) {
  enumerator = Make(kDataFlowOutput);
  listener.Take();
  EXPECT_EQ(enumerator->GetDefaultInputDevice(), nullptr);
  Sim::EndpointDescription mic;
  mic.name = "usbmic";
  mic.friendlyName = L"USB Mic";
  mic.flow = eCapture;
  mic.format = Sim::Format::Pcm(48000, 1, 16);
  // A new capture endpoint, a format change on an existing one and a new capture default take
  // three different notification paths. Each of them has to apply the data flow mask for itself.
  machine->AddEndpoint(mic);
  machine->ChangeDeviceFormat("microphone", Sim::Format::Pcm(44100, 1, 16));
  machine->SetDefault(eCapture, "usbmic");
  EXPECT_TRUE(Replayed().empty()) << "not through notifications either";
  EXPECT_EQ(enumerator->GetDevices().size(), 3u);
}

TEST_F(WindowsEnumerator, AFailedRegistrationFailsInitializeOnlyWhenWasapiIsTheOnlyKind) {
  // Good for one call, so the fault is armed again before the second attempt below.
  const Sim::FaultSpec refuse{"coreaudio.IMMDeviceEnumerator.RegisterEndpointNotificationCallback", "", Sim::FaultWhen::NextCalls(1),
                              Sim::FaultEffect::Return(E_FAIL)};
  machine->Fail(refuse);
  ExpectException([&] { Make(kDataFlowOutput, kAudioDeviceKindWasapi); }, Literal("COM call failed with 0x80004005"), ComError);

  machine->Fail(refuse);
  std::shared_ptr<CAudioDeviceEnumerator> both;
  // Mask 3 asks for DirectSound and WASAPI. With a second kind to fall back on, the same failure
  // is logged instead of thrown.
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { both = Make(kDataFlowOutput, 3); });
  EXPECT_TRUE(Kestrune::Testing::ContainsPattern(text, "windowsaudiodeviceenumerator\\(\\d+\\): Caught exception:\n\tCOM call failed with 0x80004005"))
      << text;
  auto devices = both->GetOutputDevices();
  ASSERT_EQ(devices.size(), 3u) << "DirectSound still runs";
  // No WASAPI device may be among the three: a kind that cannot register for notifications
  // contributes nothing at all, not a list that would never be updated.
  for (auto& d : devices) EXPECT_EQ(d->GetApiKind(), kAudioDeviceKindDirectSound);

  // A machine without ASIO drivers: the ASIO step logs the missing key and WASAPI goes on.
  std::shared_ptr<CAudioDeviceEnumerator> withAsio;
  const std::string asio = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { withAsio = Make(kDataFlowOutput, 6); });
  EXPECT_NE(asio.find("RegOpenKeyEx"), std::string::npos) << asio;
  EXPECT_EQ(withAsio->GetOutputDevices().size(), 3u);
  // Windows refuses to unregister a window class while a window of it exists, so the enumerator
  // goes first.
  withAsio.reset();
  UnregisterClassW(L"KestruneAudioDeviceEnumeratorMessageWindow", GetModuleHandleW(nullptr));
}

TEST_F(WindowsEnumerator, DirectSoundDevicesAreNamedByTheirGuids) {
  enumerator = Make(kDataFlowBoth, kAudioDeviceKindDirectSound);
  ASSERT_EQ(enumerator->GetDevices().size(), 5u) << "the primary drivers are skipped";
  // A DirectSound device is identified by its driver GUID in text form, not by the endpoint id
  // that WASAPI devices use.
  const std::string guid = WideToUtf8Text(GuidText(machine->GetEndpoint("microphone")->directSoundGuid));
  std::shared_ptr<CAudioDevice> mic;
  for (auto& d : enumerator->GetDevices())
    if (d->GetId() == guid) mic = d;
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->GetName(), kMicrophone);
  EXPECT_EQ(mic->GetApiKind(), kAudioDeviceKindDirectSound);
  EXPECT_FALSE(mic->SupportsVolume());
  // The cast to a reference throws std::bad_cast if the device is no input device, so the test
  // cannot go on with a null pointer.
  const auto& formats = dynamic_cast<CAudioInputDevice&>(*mic).GetSupportedFormats();
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].sampleRate, 48000u);
  EXPECT_EQ(formats[0].bitsPerSample, 8u);
  EXPECT_EQ(formats[1].bitsPerSample, 16u);
  EXPECT_EQ(formats[1].channelCount, 1u);
  // 0x100000 is the bit above WAVE_FORMAT_96S16 (0x80000), the highest capability flag, so no
  // format belongs to it. The message prints it in decimal.
  ExpectException([] { WaveFormatFromCapability(0x100000); }, "Invalid wave format 1048576", UnexpectedError);
}

TEST_F(WindowsEnumerator, AnEndpointThatVanishesBeforeActivationIsSkippedWithALogLine) {
  // The endpoint that is about to vanish is made the default, so one failure shows both effects:
  // the device is missing from the list and the default stays empty.
  machine->SetDefault(eRender, "headphones");
  machine->Fail({"coreaudio.IMMDevice.Activate", "headphones", Sim::FaultWhen::NextCalls(1),
                 Sim::FaultEffect::Return(AUDCLNT_E_DEVICE_INVALIDATED)});
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { enumerator = Make(); });
  EXPECT_NE(text.find("IMMDevice::Activate(__uuidof(IAudioEndpointVolume), ...) failed with 0x88890004"), std::string::npos) << text;
  EXPECT_EQ(Names(enumerator->GetOutputDevices()).size(), 2u);
  EXPECT_EQ(Output(kHeadphones), nullptr);
  EXPECT_EQ(enumerator->GetDefaultOutputDevice(), nullptr) << "a default left out of the enumeration is no default";
}

TEST_F(WindowsEnumerator, TheDefaultQueryFailsInitializeUnlessThereIsNoDefault) {
  const Sim::FaultSpec failing{"coreaudio.IMMDeviceEnumerator.GetDefaultAudioEndpoint", "", Sim::FaultWhen::NextCalls(1),
                               Sim::FaultEffect::Return(E_FAIL)};
  // Any error other than "there is no default" ends Initialize with an exception. The text names
  // the direction, so the fault is armed once for outputs and once for inputs.
  machine->Fail(failing);
  ExpectException([&] { Make(); }, Literal("Could not retrieve default audio output device, error: 0x80004005"),
                  UnexpectedError);
  machine->Fail(failing);
  ExpectException([&] { Make(kDataFlowInput); }, Literal("Could not retrieve default audio input device, error: 0x80004005"),
                  UnexpectedError);

  // 0x80070490 is ERROR_NOT_FOUND as an HRESULT, the ordinary answer of a machine without a
  // default endpoint, and so not an error.
  machine->Fail({"coreaudio.IMMDeviceEnumerator.GetDefaultAudioEndpoint", "", Sim::FaultWhen::NextCalls(1),
                 Sim::FaultEffect::Return(MakeHResult(0x80070490))});
  // Clears anything the two failed attempts recorded, so the count of 3 below belongs to this
  // Initialize alone.
  listener.Take();
  enumerator = Make();
  EXPECT_EQ(enumerator->GetDefaultOutputDevice(), nullptr) << "0x80070490: there is no default";
  EXPECT_EQ(listener.Take().size(), 3u) << "the devices are still added";
}

TEST_F(WindowsEnumerator, ADirectSoundDeviceThatDoesNotOpenIsLeftOutWithALogLine) {
  const std::string guid = WideToUtf8Text(GuidText(machine->GetEndpoint("microphone")->directSoundGuid));
  // The fault is bound to the microphone's GUID, so the other capture device still opens and four
  // of five devices remain.
  machine->Fail({"dsound.DirectSoundCaptureCreate", guid, Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Return(DSERR_NODRIVER)});
  const std::string text =
      Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { enumerator = Make(kDataFlowBoth, kAudioDeviceKindDirectSound); });
  EXPECT_TRUE(Kestrune::Testing::ContainsPattern(text, "windowsaudiodeviceenumerator\\(\\d+\\): Caught exception:\n\tCOM call failed with 0x88780078"))
      << text;
  EXPECT_EQ(enumerator->GetDevices().size(), 4u);
  for (auto& d : enumerator->GetDevices()) EXPECT_NE(d->GetId(), guid);
}

TEST_F(WindowsEnumerator, StatesAddAndRemoveAndAFirstPlugAddsTwice) {
  enumerator = Make();
  listener.Take();
  // The state given on the way out makes no difference: unplugged, disabled and not present each
  // remove the device once, and a return to active adds it once.
  machine->Unplug("headphones", DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(Replayed(), Lines({"removed " + std::string(kHeadphones)}));
  machine->Plug("headphones");
  EXPECT_EQ(Replayed(), Lines({"added " + std::string(kHeadphones)}));
  machine->Disable("headphones");
  EXPECT_EQ(Replayed(), Lines({"removed " + std::string(kHeadphones)}));
  machine->Enable("headphones");
  EXPECT_EQ(Replayed(), Lines({"added " + std::string(kHeadphones)}));
  machine->Unplug("headphones", DEVICE_STATE_NOTPRESENT);
  EXPECT_EQ(Replayed(), Lines({"removed " + std::string(kHeadphones)}));
  // Replayed after the endpoint has gone again: the add is skipped with a log line.
  std::vector<std::string> replayed;
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    // Both changes are queued before the clock moves. When the plug is replayed the endpoint is
    // already inactive and its activation fails; the unplug after it then finds no device to
    // remove, so the listener hears nothing.
    machine->Plug("headphones");
    machine->Unplug("headphones");
    replayed = Replayed();
  });
  EXPECT_TRUE(replayed.empty());
  EXPECT_NE(text.find("failed with 0x88890004"), std::string::npos) << text;
  Sim::EndpointDescription usb;
  usb.name = "usb";
  usb.friendlyName = L"USB Speakers";
  usb.format = Sim::Format::Pcm(48000, 2, 16);
  machine->AddEndpoint(usb);
  EXPECT_EQ(Replayed(), Lines({"added USB Speakers", "added USB Speakers"})) << "added, then state 1: the replacing add";
  // The headphones are still unplugged, so this is the speakers, the virtual device and a single
  // USB device: the second add replaced the first entry and did not duplicate it.
  EXPECT_EQ(enumerator->GetOutputDevices().size(), 3u);
  machine->Remove("usb");
  EXPECT_EQ(Replayed(), Lines({"removed USB Speakers"})) << "the removal after state 4 finds nothing more";
}

TEST_F(WindowsEnumerator, RemovingTheDefaultLogsAndTheNewDefaultComesThroughRoleOne) {
  enumerator = Make();
  listener.Take();
  std::vector<std::string> replayed;
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
    // The virtual endpoint is the default here. Its removal first clears the held default; the
    // machine's choice of a new one then arrives as a notification of its own.
    machine->Unplug("virtual");
    replayed = Replayed();
  });
  EXPECT_NE(text.find("Default audio output device " + std::string(kVirtual) + " (" + Id("virtual") +
                      ") is being removed, clearing default audio output device iterator"),
            std::string::npos)
      << text;
  EXPECT_EQ(replayed, Lines({"removed " + std::string(kVirtual), "default " + std::string(kSpeakers) + " 2"}));
  EXPECT_EQ(enumerator->GetDefaultOutputDevice()->GetName(), kSpeakers);
}

TEST_F(WindowsEnumerator, DefaultsAndRoles) {
  enumerator = Make();
  listener.Take();
  // Windows keeps a default for each role: console is 0, multimedia 1 and communications 2. The
  // enumerator follows multimedia alone.
  machine->SetDefault(eRender, "headphones", {eConsole});
  machine->SetDefault(eRender, "headphones", {eCommunications});
  EXPECT_TRUE(Replayed().empty()) << "roles 0 and 2 are ignored";
  machine->SetDefault(eRender, "headphones", {eMultimedia});
  EXPECT_EQ(Replayed(), Lines({"default " + std::string(kHeadphones) + " 2"}));
  EXPECT_EQ(enumerator->GetDefaultOutputDevice()->GetName(), kHeadphones);

  // The other two outputs go first and their lines are discarded, so that unplugging the
  // headphones leaves the machine without a render endpoint.
  for (const char* name : {"speakers", "virtual"}) machine->Unplug(name);
  Replayed();
  // The role filter does not hold for a null default. It is passed on for each of the three roles,
  // so a listener must cope with hearing the same loss three times.
  machine->Unplug("headphones");
  EXPECT_EQ(Replayed(), Lines({"removed " + std::string(kHeadphones), "default null 2", "default null 2", "default null 2"}))
      << "no render endpoint left: every role has a null default";
  EXPECT_EQ(enumerator->GetDefaultOutputDevice(), nullptr);
}

TEST_F(WindowsEnumerator, SetDefaultDeviceSetsOnlyTheMultimediaRoleAndTheDefaultSourcesFollow) {
  enumerator = Make();
  // This source plays into whatever the default render endpoint is, so it shows whether a change
  // of default really moves the sound.
  const uint64_t player = machine->Play("default render", std::make_shared<Sim::SineSource>(997, -20));
  ASSERT_TRUE(enumerator->SetDefaultDevice(Output(kHeadphones)));
  // The listener was not emptied after Make, so the three adds of the first enumeration stand
  // before the default change.
  EXPECT_EQ(Replayed(), Lines({"added " + std::string(kSpeakers), "added " + std::string(kHeadphones),
                               "added " + std::string(kVirtual), "default " + std::string(kHeadphones) + " 2"}));
  const auto calls = machine->GetJournal().Query("coreaudio.IPolicyConfig.SetDefaultEndpoint");
  // One call means one role was set. Its arguments are the endpoint id and role 1, and the console
  // default below is still the virtual endpoint.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, Id("headphones") + " 1");
  EXPECT_EQ(machine->Default(eRender, eConsole)->name, "virtual");
  EXPECT_EQ(machine->PlayingInto(*machine->GetEndpoint("headphones")).size(), 1u);
  EXPECT_TRUE(machine->PlayingInto(*machine->GetEndpoint("virtual")).empty());
  machine->Stop(player);

  // An unknown id, a null device and a policy object that cannot be created are all answered with
  // false, so callers need no handler for them.
  EXPECT_FALSE(enumerator->SetDefaultDevice("{0.0.0.00000000}.{unknown}"));
  EXPECT_FALSE(enumerator->SetDefaultDevice(std::shared_ptr<CAudioDevice>()));
  machine->Fail({"coreaudio.PolicyConfig.Create", "", Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Return(E_FAIL)});
  EXPECT_FALSE(enumerator->SetDefaultDevice(Id("speakers")));
}

TEST_F(WindowsEnumerator, NotificationsAboutNothingItHoldsSendNothing) {
  enumerator = Make();
  listener.Take();
  // The cast gives access to the notification methods themselves. Called directly, they do their
  // work before they return, so log and listener can be checked without advancing the clock.
  auto& windows = dynamic_cast<CWindowsAudioDeviceEnumerator&>(*enumerator);
  const std::wstring headphones = machine->GetEndpoint("headphones")->id;
  const std::wstring mic = machine->GetEndpoint("microphone")->id;
  const auto defaultBefore = enumerator->GetDefaultOutputDevice();
  // The endpoint states are the bits 1, 2, 4 and 8, so 0x10 matches none. Two cases log an error,
  // the add of an unknown id and the data flow eAll; the others have to stay silent, since ids
  // that are not held are an ordinary event.
  const struct {
    const char* what;
    std::function<void()> call;
    const char* logged;  // null: nothing at Error level
  } cases[] = {
      {"a state of none of the four", [&] { windows.OnDeviceStateChanged(headphones.c_str(), 0x10); }, nullptr},
      {"an unknown id unplugged", [&] { windows.OnDeviceStateChanged(L"{0.0.0.00000000}.{unknown}", 8); }, nullptr},
      {"an unknown id removed", [&] { windows.OnDeviceRemoved(L"{0.0.0.00000000}.{unknown}"); }, nullptr},
      {"an unknown id added", [&] { windows.OnDeviceAdded(L"{0.0.0.00000000}.{unknown}"); }, "COM call failed with 0x80070490"},
      {"a capture endpoint added to outputs only", [&] { windows.OnDeviceAdded(mic.c_str()); }, nullptr},
      {"an unknown default", [&] { windows.OnDefaultDeviceChanged(eRender, eMultimedia, L"{0.0.0.00000000}.{unknown}"); },
       nullptr},
      {"a default of both flows", [&] { windows.OnDefaultDeviceChanged(eAll, eMultimedia, headphones.c_str()); },
       "Invalid data flow 2"},
      {"a capture default with outputs only", [&] { windows.OnDefaultDeviceChanged(eCapture, eMultimedia, mic.c_str()); },
       nullptr},
      {"no capture default with outputs only", [&] { windows.OnDefaultDeviceChanged(eCapture, eConsole, nullptr); }, nullptr},
      {"a format change of an unknown id",
       [&] { windows.OnPropertyValueChanged(L"{0.0.0.00000000}.{unknown}", PKEY_AudioEngine_DeviceFormat); }, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, c.call);
    if (c.logged)
      EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
    else
      EXPECT_EQ(text, "") << c.what;
    EXPECT_TRUE(listener.Take().empty()) << c.what;
  }
  EXPECT_EQ(enumerator->GetOutputDevices().size(), 3u);
  // Comparing the pointers shows that the default is still the same object, not one made anew for
  // the same endpoint.
  EXPECT_EQ(enumerator->GetDefaultOutputDevice(), defaultBefore);
}

TEST_F(WindowsEnumerator, ALostRemovalIsMendedByTheNextArrival) {
  enumerator = Make();
  listener.Take();
  auto stale = Output(kHeadphones);
  // Drops the notification on its way, so the machine and the enumerator now disagree about the
  // headphones.
  machine->Fail({"coreaudio.notify", "OnDeviceStateChanged", Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Return(E_FAIL)});
  machine->Unplug("headphones");
  EXPECT_TRUE(Replayed().empty()) << "the state change was dropped";
  EXPECT_EQ(Output(kHeadphones), stale);
  float peak = 0;
  EXPECT_FALSE(stale->GetPeakValue(&peak)) << "the stale device answers false, it does not crash";
  machine->Plug("headphones");
  // The stale device is replaced without a "removed" line. A listener can therefore get an add for
  // a device it already knows and must take the new object.
  EXPECT_EQ(Replayed(), Lines({"added " + std::string(kHeadphones)}));
  auto fresh = std::dynamic_pointer_cast<CAudioOutputDevice>(Output(kHeadphones));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, stale);
  // A different pointer is not enough: the new device must also be able to open a stream.
  EXPECT_NE(fresh->CreateStream(fresh->GetStreamFormat()), nullptr);
}

TEST_F(WindowsEnumerator, NotificationsFromSeveralThreadsAreReplayedInTheOrderTheyCame) {
  enumerator = Make();
  listener.Take();
  // A second client on the same enumerator stands for the machine's notification threads.
  CWindowsAudioDeviceEnumerator::CMMNotificationClient* client = nullptr;
  ASSERT_EQ(CWindowsAudioDeviceEnumerator::CMMNotificationClient::Create(&client), S_OK);
  client->SetEnumerator(&dynamic_cast<CWindowsAudioDeviceEnumerator&>(*enumerator));
  // The headphones stay active on the machine throughout; the client merely reports changes. The
  // replayed add can therefore activate the endpoint.
  const std::wstring headphones = machine->GetEndpoint("headphones")->id;
  std::latch unplugged(1), plugged(1);
  // The first thread stays alive while the second reports, as notification threads do.
  std::thread first([&] {
    client->OnDeviceStateChanged(headphones.c_str(), DEVICE_STATE_UNPLUGGED);
    unplugged.count_down();
    plugged.wait();
  });
  // Fixes the order of the two reports: the second thread starts only after the first has
  // delivered its own. Without this wait either order would be correct and the expectation below
  // could not be exact.
  unplugged.wait();
  std::thread second([&] { client->OnDeviceStateChanged(headphones.c_str(), DEVICE_STATE_ACTIVE); });
  second.join();
  plugged.count_down();
  first.join();
  EXPECT_EQ(Replayed(), Lines({"removed " + std::string(kHeadphones), "added " + std::string(kHeadphones)}));
  EXPECT_NE(Output(kHeadphones), nullptr) << "the endpoint plugged last is held";
  client->SetEnumerator(nullptr);
  client->Release();
}

TEST_F(WindowsEnumerator, ADefaultReportedBeforeItsEndpointArrivesIsTakenWhenItArrives) {
  enumerator = Make();
  machine->Unplug("headphones");
  Replayed();
  // The plug's state change is held back behind the default change that follows it.
  machine->Fail({"coreaudio.notify", "OnDeviceStateChanged", Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Altered("reorder")});
  machine->Plug("headphones");
  // The default change is handled while the headphones are not held yet. It has to be remembered,
  // and it is reported right after the add, so the listener never gets a default it has not been
  // told about.
  machine->SetDefault(eRender, "headphones", {eMultimedia});
  EXPECT_EQ(Replayed(), Lines({"added " + std::string(kHeadphones), "default " + std::string(kHeadphones) + " 2"}));
  ASSERT_NE(enumerator->GetDefaultOutputDevice(), nullptr);
  EXPECT_EQ(enumerator->GetDefaultOutputDevice()->GetName(), kHeadphones);
  // In the usual order nothing is reported twice.
  machine->SetDefault(eRender, "speakers", {eMultimedia});
  machine->Unplug("headphones");
  Replayed();
  machine->Plug("headphones");
  machine->SetDefault(eRender, "headphones", {eMultimedia});
  EXPECT_EQ(Replayed(), Lines({"added " + std::string(kHeadphones), "default " + std::string(kHeadphones) + " 2"}));
}

TEST_F(WindowsEnumerator, OnlyTheDeviceFormatKeyOfAKnownEndpointIsReported) {
  enumerator = Make();
  listener.Take();
  // Three changes, one line. The new name is a different property key, and the measurement
  // microphone is a capture endpoint that an enumerator for outputs does not hold.
  machine->SetFriendlyName("headphones", L"Renamed");
  machine->ChangeDeviceFormat("measurement", Sim::Format::Pcm(48000, 1, 16));
  machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(44100, 2, 16));
  EXPECT_EQ(Replayed(), Lines({"format " + std::string(kHeadphones)}));
}

// Throws from the format notification, which only the consumer thread's handler catches.
class CThrowingListener : public CRecordingListener {
 public:
  void OnDeviceFormatChanged(const std::shared_ptr<CAudioDevice>& device) override {
    // Records before it throws, so the "format" line proves that the callback ran.
    CRecordingListener::OnDeviceFormatChanged(device);
    throw std::runtime_error("the listener failed");
  }
};

TEST_F(WindowsEnumerator, AnExceptionFromAReplayedCallbackIsLoggedWithItsName) {
  // Declared before the enumerator that points to it, so it is destroyed after it. The other tests
  // with their own listener keep this order too.
  CThrowingListener throwing;
  auto made = CreateAudioDeviceEnumerator(&throwing, nullptr, {});
  made->Initialize(kDataFlowOutput, kAudioDeviceKindWasapi);
  throwing.Take();
  std::vector<std::string> replayed;
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    // Two records are queued and the first one makes the listener throw. The exception must not
    // end the consumer thread, or the removal behind it would never be reported.
    machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(44100, 2, 16));
    machine->Unplug("headphones");
    machine->AdvanceMilliseconds(30);
    replayed = throwing.Take();
  });
  EXPECT_NE(text.find("CWindowsAudioDeviceEnumerator::CallbackConsumerThreadProcedure: Exception thrown during "
                      "'OnPropertyValueChanged' callback execution: the listener failed"),
            std::string::npos)
      << text;
  EXPECT_EQ(replayed, Lines({"format " + std::string(kHeadphones), "removed " + std::string(kHeadphones)}))
      << "the records after the failure wait for the next pass";
}

TEST_F(WindowsEnumerator, NotificationsDuringShutdownAreDropped) {
  enumerator = Make();
  listener.Take();
  machine->Unplug("headphones");
  machine->SetDefault(eRender, "speakers");
  // The clock is not advanced between the changes and the reset, so the consumer thread has had no
  // pass in which to replay them.
  machine->Settle();
  enumerator.reset();  // records still queued, notifications on their way
  machine->Plug("headphones");
  machine->AdvanceMilliseconds(30);
  EXPECT_TRUE(listener.Take().empty()) << "nothing is replayed once the enumerator goes";
}

TEST_F(WindowsEnumerator, TheEnumeratorMayEndWhileTheMachineKeepsChanging) {
  for (int round = 0; round < 10; ++round) {
    enumerator = Make();
    // These references keep the device objects, and whatever they hold of their endpoints, alive
    // while volume and mute notifications go on after the enumerator has ended.
    auto held = enumerator->GetOutputDevices();  // the owner's devices outlive the enumerator
    bool plugged = true;
    // Changes volume, mute and state from a second thread, with no order agreed with the reset
    // below, so that over ten rounds the enumerator ends at different points of the stream of
    // changes.
    std::thread changes([&] {
      for (int i = 0; i < 16; ++i) {
        machine->SetVolume("speakers", static_cast<float>(i % 10) / 10.0f);
        machine->SetMute("headphones", i % 2 == 1);
        if (plugged)
          machine->Unplug("virtual");
        else
          machine->Plug("virtual");
        plugged = !plugged;
      }
    });
    machine->AdvanceMilliseconds(10);
    enumerator.reset();
    // Lines recorded before the enumerator ended are legitimate and are dropped here, after the
    // reset. Whatever turns up later came from a notification that outlived it.
    listener.Take();
    changes.join();
    // `plugged` belongs to the thread until the join, so it may not be read earlier. Each round
    // has to start with the virtual endpoint plugged in; 16 toggles leave it so, and this line
    // keeps that true if the count becomes odd.
    if (!plugged) machine->Plug("virtual");
    machine->AdvanceMilliseconds(30);
    EXPECT_TRUE(listener.Take().empty()) << "round " << round << ": nothing reaches the listener once the enumerator is gone";
    held.clear();
  }
}

// Asks the enumerator for its default from inside every add, as the engine does.
class CDefaultAskingListener : public CRecordingListener {
 public:
  void OnDeviceAdded(const std::shared_ptr<CAudioDevice>& device) override {
    // Calls back into the enumerator while it is reporting. If its lock could not be taken again
    // by the thread that holds it, this would deadlock.
    auto current = enumerator->GetDefaultOutputDevice();
    CRecordingListener::OnDeviceAdded(device);
    defaults.push_back(current ? current->GetName() : "none");
  }
  CAudioDeviceEnumerator* enumerator = nullptr;
  std::vector<std::string> defaults;
};

TEST_F(WindowsEnumerator, AListenerMayAskForTheDefaultFromInsideAnAddAndFindsItSet) {
  machine->SetDefault(eRender, "headphones");
  CDefaultAskingListener asking;
  auto made = CreateAudioDeviceEnumerator(&asking, nullptr, {});
  // Must be set before Initialize, which already reports adds and so uses the pointer.
  asking.enumerator = made.get();
  made->Initialize(kDataFlowOutput, kAudioDeviceKindWasapi);
  // The speakers are reported before the headphones, yet the default is already the headphones at
  // that moment. A listener can rely on the default from the first add onwards.
  EXPECT_EQ(asking.defaults, Lines({kHeadphones, kHeadphones, kHeadphones})) << "the default is read before the adds";
  asking.defaults.clear();
  machine->Unplug("speakers");
  machine->Plug("speakers");
  machine->AdvanceMilliseconds(30);
  EXPECT_EQ(asking.defaults, Lines({kHeadphones})) << "and from the consumer thread, which holds the mutex";
}

// Takes the default back to the virtual endpoint from inside every other default change, on the
// consumer thread, as the engine's overtake does.
class CDefaultTakingListener : public CRecordingListener {
 public:
  void OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask) override {
    CRecordingListener::OnDefaultDeviceChanged(device, dataFlowMask);
    // The name check ends the chain: taking the default back causes another default change, this
    // time to the virtual endpoint, and without the check that one would be answered too. The null
    // check covers a machine with no output left.
    if (device && device->GetName() != kVirtual) taken.push_back(enumerator->SetDefaultDevice(virtualId));
  }
  CAudioDeviceEnumerator* enumerator = nullptr;
  std::string virtualId;
  std::vector<bool> taken;
};

TEST_F(WindowsEnumerator, AListenerMayTakeTheDefaultBackFromInsideADefaultChange) {
  CDefaultTakingListener taking;
  auto made = CreateAudioDeviceEnumerator(&taking, nullptr, {});
  taking.enumerator = made.get();
  taking.virtualId = Id("virtual");
  made->Initialize(kDataFlowOutput, kAudioDeviceKindWasapi);
  taking.Take();
  machine->SetDefault(eRender, "headphones");
  machine->AdvanceMilliseconds(30);
  EXPECT_EQ(taking.Take(), Lines({"default " + std::string(kHeadphones) + " 2", "default " + std::string(kVirtual) + " 2"}));
  // A single entry shows that the default was taken back once, and that the change this caused was
  // not answered again.
  EXPECT_EQ(taking.taken, std::vector<bool>{true});
  EXPECT_EQ(made->GetDefaultOutputDevice()->GetName(), kVirtual);
  EXPECT_EQ(machine->Default(eRender, eMultimedia)->name, "virtual");
}

// --- scenarios on the machine

// What an output's session tells its owner.
struct CSessionLog : IAudioDeviceSessionEventListener {
  // Keeps a null context apart from a set one, because the scenario below expects the plain text.
  void OnSessionFormatChanged(void* context) override { lines.push_back(context ? "format changed, context" : "format changed"); }
  void OnSessionAccessLimitation(CAudioDeviceSessionAccessLimitations limitation) override {
    lines.push_back("access limited " + std::to_string(limitation));
  }
  std::vector<std::string> lines;
};

// A writer on the device, running, with its pool submitted.
std::unique_ptr<IAsynchronousAudioWriter> StartWriter(CAudioOutputDevice& device, const CAudioStreamFormat& format,
                                                      IAudioDeviceSessionEventListener* listener) {
  auto writer = device.CreateAsynchronousWriter(format, 480, 4, listener);
  // Takes buffers until the pool returns null, and submits each at the full length of 480 that the
  // writer was created with. Starting after that means the stream has data from its first period.
  while (auto buffer = writer->TryGetFreeBuffer()) {
    buffer->SetLength(480);
    writer->Submit(std::move(buffer));
  }
  writer->Start();
  return writer;
}

// 48000 Hz, 16 bits, two interleaved channels. The format change scenario copies it and replaces
// the rate.
const CAudioStreamFormat kStereo16{48000, 16, 2, 2, kSampleLayoutInterleaved, false, false, 0};

TEST_F(WindowsEnumerator, ScenarioDeviceRemovedWhileRendering) {
  machine->SetDefault(eRender, "headphones");
  enumerator = Make();
  listener.Take();
  auto headphones = std::dynamic_pointer_cast<CAudioOutputDevice>(enumerator->GetDefaultOutputDevice());
  ASSERT_TRUE(headphones);
  // Declared before the writer, which reports to it through a plain pointer, so the log outlives
  // the writer.
  CSessionLog session;
  auto writer = StartWriter(*headphones, kStereo16, &session);
  machine->AdvanceMilliseconds(20);
  std::vector<std::string> replayed;
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    // The writer is in the middle of rendering. Its thread fails with the invalidated device
    // error, logs it and ends, and the owner learns of the loss from the enumerator's "removed"
    // line instead of the session.
    machine->Unplug("headphones", DEVICE_STATE_UNPLUGGED);
    replayed = Replayed();
  });
  EXPECT_NE(text.find("COM call failed with 0x88890004"), std::string::npos) << text;
  EXPECT_TRUE(dynamic_cast<CAsynchronousWasapiWriter&>(*writer).HasThreadEnded());
  EXPECT_TRUE(session.lines.empty()) << "session reason 0 reaches no listener";
  EXPECT_EQ(replayed, Lines({"removed " + std::string(kHeadphones), "default " + std::string(kSpeakers) + " 2"}))
      << "the new default reaches the listener through role 1 only";
  EXPECT_EQ(enumerator->GetDefaultOutputDevice()->GetName(), kSpeakers);
}

TEST_F(WindowsEnumerator, ScenarioExclusiveAccess) {
  enumerator = Make();
  auto headphones = std::dynamic_pointer_cast<CAudioOutputDevice>(Output(kHeadphones));
  CSessionLog session;
  auto writer = StartWriter(*headphones, kStereo16, &session);
  machine->AdvanceMilliseconds(20);
  machine->TakeExclusive("headphones", "OtherApp");
  machine->AdvanceMilliseconds(20);
  EXPECT_EQ(session.lines, Lines({"access limited 1"}));
  ExpectException([&] { headphones->CreateStream(kStereo16); },
                  Literal("Audio device Headphones (Sim USB Headset) is in use by another process"), DeviceInUse);
  // The device name was readable a moment ago, so the message must fetch it again when the error
  // is built. With that read failing on each call the text does without the name, but the
  // exception type stays DeviceInUse.
  machine->Fail({"coreaudio.IPropertyStore.GetValue", "PKEY_Device_FriendlyName", Sim::FaultWhen::EveryCall(),
                 Sim::FaultEffect::Return(E_FAIL)});
  ExpectException([&] { headphones->CreateStream(kStereo16); }, "Audio device is in use by another process", DeviceInUse);
}

TEST_F(WindowsEnumerator, ScenarioOutputFormatChange) {
  enumerator = Make();
  listener.Take();
  auto headphones = std::dynamic_pointer_cast<CWindowsWasapiOutputDevice>(Output(kHeadphones));
  CSessionLog session;
  auto writer = StartWriter(*headphones, kStereo16, &session);
  machine->AdvanceMilliseconds(20);
  machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(44100, 2, 16));
  EXPECT_EQ(Replayed(), Lines({"format " + std::string(kHeadphones)}));
  EXPECT_EQ(session.lines, Lines({"format changed"})) << "reason 2, before the property notification is replayed";
  // The owner restarts at the new rate, once.
  writer.reset();
  // The same device object reports the new rate, so an owner can restart on it without waiting for
  // a removal and an add.
  const CAudioStreamFormat now = headphones->GetStreamFormat();
  EXPECT_EQ(now.sampleRate, 44100u);
  CAudioStreamFormat stereo44 = kStereo16;
  stereo44.sampleRate = now.sampleRate;
  // The journal already holds the start of the first writer, so the restart is measured as a
  // difference of exactly one.
  const size_t before = machine->GetJournal().Query("coreaudio.IAudioClient.Start", "headphones").size();
  writer = StartWriter(*headphones, stereo44, &session);
  machine->AdvanceMilliseconds(20);
  EXPECT_EQ(machine->GetJournal().Query("coreaudio.IAudioClient.Start", "headphones").size(), before + 1);
  headphones->RefreshSupportedFormats();
  EXPECT_EQ(headphones->GetSupportedFormats()[1].sampleRate, 44100u);
}

TEST_F(WindowsEnumerator, ScenarioVolume) {
  enumerator = Make();
  listener.Take();
  auto headphones = Output(kHeadphones);
  // The setter reports success, but the listener hears nothing of it. Otherwise an owner that
  // answers volume changes by setting the volume would hear itself.
  EXPECT_TRUE(headphones->SetMasterVolumeScalar(0.25f));
  EXPECT_TRUE(Replayed().empty()) << "a device's own set is ignored";
  {
    auto endpoint = machine->GetEndpoint("headphones");
    auto lock = machine->Hold();
    // Mute and volume are changed in one copy of the state and applied by one call, while the lock
    // is held. The block ends before the clock is advanced, which releases the lock for the
    // replay.
    Sim::VolumeState v = endpoint->volume;
    v.mute = true;
    v.masterDb = v.ToDb(0.5f);
    machine->SetVolumeState(*endpoint, v, GUID_NULL);  // the mixer
  }
  EXPECT_EQ(Replayed(), Lines({"mute " + std::string(kHeadphones) + " 1", "volume " + std::string(kHeadphones) + " 0.5"}))
      << "once, mute before volume";
}

}  // namespace
}  // namespace Kestrune::Audio
