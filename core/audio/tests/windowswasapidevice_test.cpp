/*
 * Drives WASAPI device objects against a simulated machine, so that volume, mute, formats and
 * failures can be arranged and observed without audio hardware. The fixture builds output devices
 * through one helper, which also attaches a listener that records volume reports as text. A test
 * changes the endpoint through the simulator, calls Settle() so that pending notifications and
 * deletions have run, and then reads the recorded lines. Faults injected into named COM calls
 * bring out the error paths, whose exception texts or log lines are compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapidevice.h"
#include "core/shared/logger.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/com/comobject.h"
#include "platform/com/cotaskmem.h"
#include "platform/win32/event.h"
#include "platform/com/guid.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::Device;

// What a device tells its volume listeners, one line per call.
class CVolumeLog : public IAudioDeviceVolumeChangeListener {
 public:
  void OnMuteChanged(const std::shared_ptr<CAudioDevice>&, bool mute) override { lines.push_back(mute ? "mute 1" : "mute 0"); }
  void OnVolumeChanged(const std::shared_ptr<CAudioDevice>&, float volume) override {
    std::ostringstream line;
    line << "volume " << volume;
    lines.push_back(line.str());
  }
  // Hands over the lines and leaves the list empty, so each check sees just what came since the
  // previous one. Reports arrive on the simulator's service thread and nothing here locks, which
  // is why Settle() comes before Take().
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
};

class WasapiDevice : public ::testing::Test {
 protected:
  // With withVolume false the interface pointer stays null, which makes a device without volume
  // control. The listener is added by its raw address; as a fixture member it outlives the devices
  // that tests hold as locals.
  std::shared_ptr<CWindowsWasapiOutputDevice> MakeOutput(const std::string& endpoint, bool withVolume = true) {
    auto device = Device(*machine, endpoint);
    CComPtr<IAudioEndpointVolume> volume;
    if (withVolume) volume = ActivateEndpointVolume(device);
    auto made = std::make_shared<CWindowsWasapiOutputDevice>(device, deleter, volume);
    made->AddVolumeChangeListener(&log);
    return made;
  }
  // Changes mute and level in a single SetVolumeState() call, so that both reach the device in one
  // notification. GUID_NULL as the event context tells the change apart from the device's own,
  // which it ignores.
  void MixerChange(const std::string& endpoint, bool mute, float scalar) {
    auto e = machine->GetEndpoint(endpoint);
    auto lock = machine->Hold();
    // Starts from a copy of the current state, taken under the machine's lock, to keep the fields
    // this helper does not set. The state holds decibels, so the scalar goes through ToDb() first.
    Sim::VolumeState v = e->volume;
    v.mute = mute;
    v.masterDb = v.ToDb(scalar);
    machine->SetVolumeState(*e, v, GUID_NULL);
  }

  // Declared first and so destroyed last: the listener and the deleter go before the machine that
  // simulates the COM objects.
  Sim::CScopedMachine machine;
  std::shared_ptr<CWasapiObjectDeleter> deleter = std::make_shared<CWasapiObjectDeleter>();
  CVolumeLog log;
};

TEST_F(WasapiDevice, TakesItsValuesFromTheEndpoint) {
  // Set before the device exists, so the values checked below come from reading the endpoint and
  // not from a notification.
  machine->SetVolume("headphones", 0.25f);
  machine->SetMute("headphones", true);
  machine->Settle();
  auto device = MakeOutput("headphones");
  EXPECT_EQ(device->GetId(), WideToUtf8Text(machine->GetEndpoint("headphones")->id));
  EXPECT_EQ(device->GetName(), "Headphones (Sim USB Headset)");
  EXPECT_EQ(device->GetContainerId(), WideToUtf8Text(GuidText(machine->GetEndpoint("headphones")->containerId)));
  EXPECT_EQ(device->GetDirection(), kAudioDeviceOutput);
  EXPECT_EQ(device->GetApiKind(), kAudioDeviceKindWasapi);
  EXPECT_TRUE(device->SupportsVolume());
  EXPECT_TRUE(device->SupportsMute());
  EXPECT_NEAR(device->GetVolume(), 0.25f, 1e-6);
  EXPECT_TRUE(device->GetMute());
  EXPECT_EQ(device->GetChannelCount(), 2u);
  EXPECT_EQ(device->GetSupportedSampleRates(), std::vector<uint32_t>{48000});
  EXPECT_TRUE(device->GetStreamFormat().isFloat) << "the mix format";
  ASSERT_EQ(device->GetSupportedFormats().size(), 2u);
  EXPECT_TRUE(device->GetSupportedFormats()[0].isFloat);
  EXPECT_EQ(device->GetSupportedFormats()[1].bitsPerSample, 16u) << "the shared-mode device format";
  float min = 0, max = 0, step = 0, db = 0;
  EXPECT_TRUE(device->GetVolumeRange(&min, &max, &step));
  EXPECT_EQ(min, -96.0f);
  EXPECT_TRUE(device->GetMasterVolumeDb(&db));
  // A scalar of 0.25 is 20 * log10(0.25) = -12.04 dB.
  EXPECT_NEAR(db, -12.04f, 0.01);

  // Entry 1 is the shared-mode device format, so that is where the new 44100 Hz shows up after
  // RefreshSupportedFormats().
  machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(44100, 2, 24));
  device->RefreshSupportedFormats();
  EXPECT_EQ(device->GetSupportedFormats()[1].sampleRate, 44100u);
  auto input = std::make_shared<CWindowsWasapiInputDevice>(Device(*machine, "microphone"), deleter, nullptr);
  EXPECT_EQ(input->GetDirection(), kAudioDeviceInput);
}

// The device answers GetVolume() and GetMute() from stored values and reports a notification by
// comparing it with them. Its setters change the endpoint but not the stored values, and the echo
// is dropped, so GetVolume() still gives 1.0 after 0.5 was set.
TEST_F(WasapiDevice, ItsOwnChangesAreIgnoredAndTheMixersReportedMuteFirst) {
  auto device = MakeOutput("headphones");
  EXPECT_TRUE(device->SetMasterVolumeScalar(0.5f));
  EXPECT_TRUE(device->SetMute(true));
  machine->Settle();
  EXPECT_TRUE(log.Take().empty()) << "the echo of its own change";
  EXPECT_EQ(device->GetVolume(), 1.0f);
  EXPECT_FALSE(device->GetMute());

  // Stored at this point are mute false and volume 1.0. The mixer's false equals the stored mute,
  // so no mute line follows although the endpoint itself goes from muted to unmuted; 0.5 differs
  // from 1.0 and is reported.
  MixerChange("headphones", false, 0.5f);  // the device's mute was set to true, so this unmutes
  machine->Settle();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"volume 0.5"})) << "the stored mute was never set by the device";
  MixerChange("headphones", true, 0.25f);
  machine->Settle();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"mute 1", "volume 0.25"}));
  // The level stays at 0.25, so the mute line comes alone.
  MixerChange("headphones", false, 0.25f);
  machine->Settle();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"mute 0"}));
  machine->SetVolume("headphones", 0.5f);
  machine->Settle();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"volume 0.5"})) << "reported once";
  EXPECT_NEAR(device->GetVolume(), 0.5f, 1e-6);
}

// The headphones have two channels, so index 1 is the last valid one and 2 the first to be
// refused. A refusal is logged and answered with false; no exception reaches the caller.
TEST_F(WasapiDevice, AChannelPastTheLastIsRefusedWithALogLine) {
  auto device = MakeOutput("headphones");
  EXPECT_TRUE(device->SetChannelVolumeScalar(1, 0.5f));
  float value = 0;
  EXPECT_TRUE(device->GetChannelVolumeScalar(1, &value));
  EXPECT_NEAR(value, 0.5f, 1e-6);
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    EXPECT_FALSE(device->SetChannelVolumeScalar(2, 0.5f));
    EXPECT_FALSE(device->GetChannelVolumeDb(2, &value));
  });
  // The pattern leaves the source line open, so that edits to the device's code do not break this
  // test.
  EXPECT_TRUE(Kestrune::Testing::ContainsPattern(text, "windowswasapidevice\\(\\d+\\): Caught exception:\n\tChannel index 2 out of range"))
      << text;
}

// Volume and mute calls must answer false when the interface is null, while peaks and streams do
// not depend on it and go on working.
TEST_F(WasapiDevice, WithoutEndpointVolumeItStillStreamsAndReportsPeaks) {
  auto device = MakeOutput("headphones", false);
  EXPECT_FALSE(device->SupportsVolume());
  EXPECT_FALSE(device->SupportsMute());
  float value = 0;
  EXPECT_FALSE(device->SetMute(true));
  EXPECT_FALSE(device->SetMasterVolumeScalar(0.5f));
  EXPECT_FALSE(device->SetMasterVolumeDb(-6));
  EXPECT_FALSE(device->GetMasterVolumeDb(&value));
  EXPECT_FALSE(device->GetVolumeRange(&value, &value, &value));
  EXPECT_TRUE(device->GetPeakValue(&value));
  EXPECT_NE(device->CreateStream(device->GetStreamFormat()), nullptr);
  EXPECT_TRUE(machine->GetJournal().Query("coreaudio.IAudioEndpointVolume.SetMute").empty()) << "no call at all";
}

// A refused registration is logged and does not stop construction. The device keeps its volume
// interface, so its setters still work, but changes made elsewhere no longer reach its listeners.
TEST_F(WasapiDevice, AFailedRegistrationLeavesADeviceThatHearsNothing) {
  machine->Fail({"coreaudio.IAudioEndpointVolume.RegisterControlChangeNotify", "", Sim::FaultWhen::NextCalls(1),
                 Sim::FaultEffect::Return(E_FAIL)});
  std::shared_ptr<CWindowsWasapiOutputDevice> device;
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { device = MakeOutput("headphones"); });
  EXPECT_NE(text.find("IAudioEndpointVolume::RegisterControlChangeNotify() failed with 0x80004005"), std::string::npos) << text;
  machine->SetVolume("headphones", 0.5f);
  machine->Settle();
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(device->SetMasterVolumeScalar(0.25f));
}

// Unlike a failed registration, a failed activation throws, and the text names the interface asked
// for. The first case needs an injected E_FAIL; the second does not, since an unplugged endpoint
// itself refuses an audio client with 0x88890004, AUDCLNT_E_DEVICE_INVALIDATED.
TEST_F(WasapiDevice, ConstructionFailuresThrowTheirTexts) {
  machine->Fail({"coreaudio.IMMDevice.Activate", "", Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Return(E_FAIL)});
  ExpectException([&] { ActivateEndpointVolume(Device(*machine, "speakers")); },
                  Literal("IMMDevice::Activate(__uuidof(IAudioEndpointVolume), ...) failed with 0x80004005"), ComError);
  machine->Unplug("speakers");
  ExpectException([&] { CWindowsWasapiOutputDevice d(Device(*machine, "speakers"), deleter, nullptr); },
                  Literal("IMMDevice::Activate(__uuidof(IAudioClient), ...) failed with 0x88890004"), ComError);
}

TEST_F(WasapiDevice, TheMixFormatQueriesThrowTheirTexts) {
  auto device = MakeOutput("headphones");
  const Sim::FaultEffect failing = Sim::FaultEffect::Return(E_OUTOFMEMORY);
  const Sim::FaultEffect empty = Sim::FaultEffect::Altered("null format");
  // The call succeeds but hands back a null pointer. GetChannelCount() puts the success code in
  // its text, 0x0, whereas GetStreamFormat() reports the null as E_POINTER, 0x80004003.
  const struct {
    const char* what;
    Sim::FaultEffect effect;
    std::function<void()> call;
    std::string message;
    int kind;
  } cases[] = {
      {"channel count, failed", failing, [&] { device->GetChannelCount(); },
       Literal("can't get channel count: mix format call failed with 0x8007000e"), UnexpectedError},
      {"channel count, empty", empty, [&] { device->GetChannelCount(); }, Literal("can't get channel count: mix format empty 0x0"),
       UnexpectedError},
      {"stream format, failed", failing, [&] { device->GetStreamFormat(); }, Literal("COM call failed with 0x8007000e"), ComError},
      {"stream format, empty", empty, [&] { device->GetStreamFormat(); }, Literal("COM call failed with 0x80004003"), ComError},
      {"sample rates, failed", failing, [&] { device->GetSupportedSampleRates(); }, Literal("COM call failed with 0x8007000e"),
       ComError},
      {"formats, failed", failing, [&] { device->RefreshSupportedFormats(); },
       Literal("IAudioClient::GetMixFormat() failed with 0x8007000e"), ComError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fault covers one call, so this case uses it up and the next one starts without it.
    machine->Fail({"coreaudio.IAudioClient.GetMixFormat", "", Sim::FaultWhen::NextCalls(1), c.effect});
    ExpectException(c.call, c.message, c.kind);
  }
  // The mix format is CoTaskMem that the caller has to free; none may be left over once all the
  // failures have been through.
  EXPECT_TRUE(Sim::OutstandingCoTaskMem().empty());
  EXPECT_EQ(device->GetChannelCount(), 2u) << "the next call works again";
}

// The test holds the endpoint and the volume interface too, so these two outlive the device and
// their release records can be read. The audio client and the meter belong to the device alone and
// must be gone.
TEST_F(WasapiDevice, OneSetOfFourCountsIsReleasedOnTheDeletersThread) {
  auto endpoint = Device(*machine, "headphones");
  auto volume = ActivateEndpointVolume(endpoint);
  auto device = std::make_shared<CWindowsWasapiOutputDevice>(endpoint, deleter, volume);
  device.reset();
  // Destroying the device leaves its COM pointers to the deleter, which releases them on its own
  // thread. Settle() lets that finish before counts are read.
  machine->Settle();
  EXPECT_EQ(deleter->PendingCount(), 0u);
  const std::string deleterThread = "CWasapiObjectDeleter::ObjectDeletionThreadProcedure";
  size_t clients = 0;
  for (const auto& o : machine->LiveObjects()) {
    if (o.endpoint != "headphones") continue;
    if (o.kind == "IAudioClient" || o.kind == "IAudioMeterInformation") ++clients;
    if (o.kind == "IMMDevice" || o.kind == "IAudioEndpointVolume") {
      EXPECT_EQ(o.lastReleaseThread, deleterThread) << o.kind;
      EXPECT_EQ(o.count, 1u) << o.kind << ": only the test's own count is left";
    }
  }
  EXPECT_EQ(clients, 0u) << "the device's audio client and meter are gone";
}

TEST_F(WasapiDevice, ANotificationArrivingAsTheDeviceGoesIsDropped) {
  // A callback registered first holds the service thread until the device is gone.
  struct Blocker : Sim::ComObject<IAudioEndpointVolumeCallback> {
    Blocker() : ComObject("test blocker", "") {}
    // Manual-reset and unsignalled at first: once set it stays set, so a later OnNotify() passes
    // straight through.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Blocker() override { CloseHandle(release); }
    HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA) override {
      WaitForSingleObject(release, INFINITE);
      return S_OK;
    }
  };
  CComPtr<Blocker> blocker;
  // Attach() takes the pointer without adding a count, so the count the new object starts with
  // becomes this pointer's own.
  blocker.Attach(new Blocker);
  auto volume = ActivateEndpointVolume(Device(*machine, "headphones"));
  ASSERT_EQ(volume->RegisterControlChangeNotify(blocker), S_OK);
  auto device = MakeOutput("headphones");
  // The order matters: the change is queued while the blocker holds the service thread, the device
  // goes, and only then may delivery continue. Were the event set earlier, the device could still
  // be alive to report the change.
  machine->SetVolume("headphones", 0.5f);
  device.reset();
  SetEvent(blocker->release);
  machine->Settle();
  EXPECT_TRUE(log.Take().empty());
  volume->UnregisterControlChangeNotify(blocker);
}

TEST_F(WasapiDevice, ItsOwnerMayLetGoOfItInsideAReport) {
  // The owner's last share goes inside the mute report; the volume of the same notification follows.
  struct Dropping : IAudioDeviceVolumeChangeListener {
    void OnMuteChanged(const std::shared_ptr<CAudioDevice>&, bool) override { owner.reset(); }
    void OnVolumeChanged(const std::shared_ptr<CAudioDevice>&, float) override {}
    std::shared_ptr<CWindowsWasapiOutputDevice> owner;
  } dropping;
  dropping.owner = MakeOutput("headphones");
  // MakeOutput() has already added the log, so both listeners hear the mute report. The log's
  // volume line then shows that the device went on with the notification after owner was reset.
  dropping.owner->AddVolumeChangeListener(&dropping);
  // Watches without owning; another shared_ptr here would keep the device alive and the test would
  // prove nothing.
  std::weak_ptr<CWindowsWasapiOutputDevice> watched = dropping.owner;
  const std::string text = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    MixerChange("headphones", true, 0.25f);
    machine->Settle();
  });
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"mute 1", "volume 0.25"})) << "the device goes after the notification";
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace Kestrune::Audio
