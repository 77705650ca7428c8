/*
 * Drives a simulated machine and checks which endpoint and session notifications come out, in what
 * order and on which thread, then checks DirectSound enumeration, module lookup and object
 * creation. The COM callbacks turn their arguments into short text lines in one shared log; a test
 * changes the machine, waits for it to settle, takes the log and compares the whole sequence.
 * Taking the log empties it, so an expectation covers what happened since the previous take, and
 * later steps of a test build on the state left by earlier ones. The DirectSound tests need no log
 * and read results directly.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/combase.h"
#include "platform/com/guid.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/audiopolicy.h"
#include "platform/coreaudio/dsound.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/coreaudio/policyconfig.h"
#include "platform/coreaudio/tests/testing.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/library.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

// Every call in one log, endpoints by short name: "added headphones", "state headphones 8",
// "default 0 1 speakers" (flow, role, endpoint or "null"), "property headphones 0" (the key's pid),
// "session 0" for a session disconnect; each prefixed with the client's tag when it has one.
struct Log {
  // Guards the lines and the thread flag, because callbacks write from another thread while the
  // test thread takes the result.
  std::mutex mutex;
  std::vector<std::string> lines;
  // Latches to false on the first line added from the test thread and is not reset by Take, so one
  // check at the end of a test covers all its steps.
  bool foreignThreadsOnly = true;
  // Captured when the log is constructed, so the log has to be created on the thread that runs the
  // test.
  std::thread::id testThread = std::this_thread::get_id();
  void Add(std::string line) {
    std::lock_guard lock(mutex);
    if (std::this_thread::get_id() == testThread) foreignThreadsOnly = false;
    lines.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    // Swaps in an empty vector under the lock, so a line added concurrently lands either in this
    // result or in the next one, never in both.
    return std::exchange(lines, {});
  }
};

// Looks the id up at the moment of the call, not when the change was made. A notification about an
// endpoint that has since been removed therefore reads "gone", and a null id, as sent when no
// default is left, reads "null".
std::string NameOf(Machine& machine, LPCWSTR id) {
  if (!id) return "null";
  for (auto& e : machine.Endpoints())
    if (e->id == id) return e->name;
  return "gone";
}

// Keeps references to the machine and the log, so both must outlive it; the fixture declares them
// ahead of its client and thus destroys them later.
struct Client : ComObject<IMMNotificationClient> {
  Client(Machine& machine, Log& log, std::string tag = {}) : ComObject("test client", ""), machine(machine), log(log), tag(std::move(tag)) {}
  Machine& machine;
  Log& log;
  std::string tag;
  void Add(const std::string& line) { log.Add(tag.empty() ? line : tag + " " + line); }
  HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    Add("state " + NameOf(machine, id) + " " + std::to_string(state));
    return S_OK;
  }
  HRESULT OnDeviceAdded(LPCWSTR id) override {
    Add("added " + NameOf(machine, id));
    return S_OK;
  }
  HRESULT OnDeviceRemoved(LPCWSTR id) override {
    // Logs just whether an id came, since the endpoint can no longer be looked up by name once it
    // is removed.
    Add("removed " + std::string(id ? "id" : "null"));
    return S_OK;
  }
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
    Add("default " + std::to_string(flow) + " " + std::to_string(role) + " " + NameOf(machine, id));
    return S_OK;
  }
  HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override {
    // A property key is the pair of fmtid and pid, and keys of one family share the fmtid, so both
    // parts have to match. Anything but the two known keys is logged as "other".
    const bool format = key.fmtid == PKEY_AudioEngine_DeviceFormat.fmtid && key.pid == PKEY_AudioEngine_DeviceFormat.pid;
    const bool name = key.fmtid == PKEY_Device_FriendlyName.fmtid && key.pid == PKEY_Device_FriendlyName.pid;
    Add("property " + NameOf(machine, id) + (format ? " format" : name ? " name" : " other"));
    return S_OK;
  }
};

// Adds session disconnects to the same log as the endpoint notifications, which lets a test check
// their order relative to each other.
struct SessionEvents : Testing::SessionEventsBase {
  explicit SessionEvents(Log& log) : SessionEventsBase("test session events"), log(log) {}
  Log& log;
  HRESULT OnSessionDisconnected(AudioSessionDisconnectReason reason) override {
    log.Add("session " + std::to_string(reason));
    return S_OK;
  }
};

using Testing::Enumerator;

CComPtr<IPolicyConfig> Policy() {
  CComPtr<IPolicyConfig> policy;
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value. On failure the caller gets a null pointer.
  EXPECT_EQ(CoCreateInstance(CLSID_PolicyConfig, nullptr, CLSCTX_ALL, UuidOf<IPolicyConfig>(), reinterpret_cast<void**>(&policy)),
            S_OK);
  return policy;
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    // Attach takes over the pointer from new without adding a reference, so the smart pointer's
    // release balances the creation.
    client.Attach(new Client(*machine, log));
    ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(client), S_OK);
  }
  // Waiting comes first: delivery is asynchronous, and taking the log straight after a change
  // could miss lines. Calling it and ignoring the result discards the notifications of setup
  // steps.
  std::vector<std::string> Settled() {
    machine->Settle();
    return log.Take();
  }
  // A shared-mode stream on the endpoint whose session reports to the log.
  void OpenSession(const std::string& endpoint) {
    CComPtr<IMMDevice> device;
    // A failed ASSERT here leaves this helper, not the calling test, which goes on with whatever
    // members were set so far.
    ASSERT_EQ(enumerator->GetDevice(machine->GetEndpoint(endpoint)->id.c_str(), &device), S_OK);
    ASSERT_EQ(device->Activate(UuidOf<IAudioClient>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audioClient)), S_OK);
    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(audioClient->GetMixFormat(&mix), S_OK);
    // The buffer duration counts units of 100 ns, so 100000 is 10 ms. The periodicity is 0, as
    // shared mode requires.
    ASSERT_EQ(audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 100000, 0, mix, nullptr), S_OK);
    // GetMixFormat allocates the format with the COM allocator and leaves freeing it to the
    // caller.
    CoTaskMemFree(mix);
    ASSERT_EQ(audioClient->GetService(UuidOf<IAudioSessionControl>(), reinterpret_cast<void**>(&session)), S_OK);
    sessionEvents.Attach(new SessionEvents(log));
    ASSERT_EQ(session->RegisterAudioSessionNotification(sessionEvents), S_OK);
  }

  // Members are constructed in this order, so the machine exists before the initializer of
  // enumerator calls CoCreateInstance, and it is destroyed after everything that uses it.
  CScopedMachine machine;
  Log log;
  CComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
  CComPtr<Client> client;
  // The stream, its session control and the event object are members so that they stay alive after
  // OpenSession returns, while the test provokes the disconnect.
  CComPtr<IAudioClient> audioClient;
  CComPtr<IAudioSessionControl> session;
  CComPtr<SessionEvents> sessionEvents;
};

TEST_F(Notifications, EachMachineChangeArrivesAsItsSequenceOnAForeignThread) {
  machine->SetDefault(eRender, "headphones");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"default 0 0 headphones", "default 0 1 headphones", "default 0 2 headphones"}));
  // The roles are given as 2 and 1 but reported as 1 and 2. The second call sets a default that
  // already holds and adds no line. Role 0 stays with the headphones, which matters for the unplug
  // below.
  machine->SetDefault(eRender, "speakers", {eCommunications, eMultimedia});
  machine->SetDefault(eRender, "speakers", {eMultimedia});
  EXPECT_EQ(Settled(), (std::vector<std::string>{"default 0 1 speakers", "default 0 2 speakers"}))
      << "ascending roles, and only the roles whose default changes";

  OpenSession("headphones");
  // The session is cut first, with reason 0 for a removed device, then the state 8 (unplugged) is
  // reported. Just role 0 still pointed to the headphones, so a single default line follows.
  machine->Unplug("headphones", DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"session 0", "state headphones 8", "default 0 0 speakers"}))
      << "the default falls to the earliest-plugged active endpoint";
  machine->Plug("headphones");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"state headphones 1"})) << "no default was vacant";
  // By now the speakers hold all three roles, so disabling them moves all three; enabling them
  // again takes none back.
  machine->Disable("speakers");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"state speakers 2", "default 0 0 headphones", "default 0 1 headphones",
                                                 "default 0 2 headphones"}));
  machine->Enable("speakers");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"state speakers 1"}));

  machine->ChangeDeviceFormat("headphones", Format::Pcm(44100, 2, 16));
  machine->SetFriendlyName("headphones", L"Renamed");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"property headphones format", "property headphones name"}));

  EndpointDescription usb;
  usb.name = "usb";
  usb.friendlyName = L"USB Speakers";
  usb.format = Format::Pcm(48000, 2, 16);
  machine->AddEndpoint(usb);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"added usb", "state usb 1"})) << "a first plug";
  // The endpoint has left the machine's list by the time the callbacks run, hence "gone" beside
  // state 4 (not present) and a bare "id".
  machine->Remove("usb");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"state gone 4", "removed id"}));
  EXPECT_TRUE(log.foreignThreadsOnly);
}

TEST_F(Notifications, WithoutAnyDefaultLeftEveryRoleGetsANullDevice) {
  for (const char* name : {"speakers", "headphones"}) machine->Unplug(name);
  // Discards the lines of the first two unplugs, so the next expectation shows just the loss of
  // the last active render endpoint.
  Settled();
  machine->Unplug("virtual");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"state virtual 8", "default 0 0 null", "default 0 1 null", "default 0 2 null"}));
  CComPtr<IMMDevice> none;
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &none), E_NOTFOUND);
}

TEST_F(Notifications, EveryClientHearsEachNotificationBeforeTheNextOneStarts) {
  CComPtr<Client> second;
  second.Attach(new Client(*machine, log, "second"));
  auto other = Enumerator();
  ASSERT_EQ(other->RegisterEndpointNotificationCallback(second), S_OK) << "a client of another enumerator";
  // Set after registration but before the change that is checked; the callback reads the tag when
  // it is delivered.
  client->tag = "first";
  machine->SetDefault(eCapture, "measurement", {eConsole, eMultimedia});
  // The lines alternate between the clients: both hear role 0 before either hears role 1, although
  // they registered through different enumerators.
  EXPECT_EQ(Settled(), (std::vector<std::string>{"first default 1 0 measurement", "second default 1 0 measurement",
                                                 "first default 1 1 measurement", "second default 1 1 measurement"}));
  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(client), S_OK);
  // A second removal finds no registration left. The client of the other enumerator is unaffected
  // and still hears the next change.
  EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(client), E_NOTFOUND);
  machine->SetDefault(eCapture, "microphone", {eConsole});
  EXPECT_EQ(Settled(), (std::vector<std::string>{"second default 1 0 microphone"}));
}

TEST_F(Notifications, TheNotifyFaultDropsOrReordersNotifications) {
  // The second of the three calls, role 1, is dropped while roles 0 and 2 arrive. Just the
  // notification is lost: the default itself moved, as the unplug below shows by reporting a new
  // default for all three roles.
  machine->Fail({"coreaudio.notify", "OnDefaultDeviceChanged", FaultWhen::NthCall(2), FaultEffect::Return(E_FAIL)});
  machine->SetDefault(eRender, "headphones");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"default 0 0 headphones", "default 0 2 headphones"}));
  machine->ClearFaults();
  // Matches the next notification about the headphones, their state change, and delivers it one
  // place later: state, role 0, role 1, role 2 becomes role 0, state, role 1, role 2.
  machine->Fail({"coreaudio.notify", "headphones", FaultWhen::NextCalls(1), FaultEffect::Altered("reorder")});
  machine->Unplug("headphones");
  EXPECT_EQ(Settled(), (std::vector<std::string>{"default 0 0 speakers", "state headphones 8", "default 0 1 speakers",
                                                 "default 0 2 speakers"}))
      << "the state change comes after the next notification";
  EXPECT_FALSE(machine->GetJournal().Query("coreaudio.IMMNotificationClient.OnDefaultDeviceChanged").empty());
}

TEST_F(Notifications, PolicySlot13SetsTheDefaultOfOneRole) {
  auto policy = Policy();
  EXPECT_EQ(policy->SetDefaultEndpoint(L"{0.0.0.00000000}.{nothing}", eMultimedia), E_NOTFOUND);
  machine->Unplug("headphones");
  Settled();
  const std::wstring headphones = machine->GetEndpoint("headphones")->id;
  EXPECT_EQ(policy->SetDefaultEndpoint(headphones.c_str(), eMultimedia), E_INVALIDARG) << "not active";
  machine->Plug("headphones");
  Settled();
  EXPECT_EQ(policy->SetDefaultEndpoint(headphones.c_str(), eMultimedia), S_OK);
  // Repeating the call succeeds without a second notification, because the default is already the
  // requested one.
  EXPECT_EQ(policy->SetDefaultEndpoint(headphones.c_str(), eMultimedia), S_OK);
  EXPECT_EQ(Settled(), (std::vector<std::string>{"default 0 1 headphones"}));
  EXPECT_EQ(machine->Default(eRender, eConsole)->name, "virtual");
  const auto calls = machine->GetJournal().Query("coreaudio.IPolicyConfig.SetDefaultEndpoint", "headphones");
  // The journal also keeps the refused call: one while unplugged and two that succeeded make
  // three. The call with the unknown id is not filed under the headphones.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls.back().arguments, WideToUtf8Text(headphones) + " 1");
  EXPECT_EQ(policy->Unused3(), E_NOTIMPL);
}

TEST_F(Notifications, PolicySlot6ChangesTheDeviceFormatAsThePanelDoes) {
  auto policy = Policy();
  const std::wstring id = machine->GetEndpoint("headphones")->id;
  WAVEFORMATEXTENSIBLE current = Format::Pcm(48000, 2, 16).ToWaveFormatExtensible();
  WAVEFORMATEXTENSIBLE unusable = Format::Pcm(48000, 2, 12).ToWaveFormatExtensible();
  WAVEFORMATEXTENSIBLE other = Format::Pcm(44100, 2, 16).ToWaveFormatExtensible();
  OpenSession("headphones");
  // A refused format must leave the open session connected; the empty log checked below covers
  // this call as well as the one that follows it.
  EXPECT_EQ(policy->SetDeviceFormat(id.c_str(), &unusable.Format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(policy->SetDeviceFormat(id.c_str(), &current.Format, nullptr), S_OK);
  EXPECT_TRUE(Settled().empty()) << "the current format changes nothing";
  EXPECT_EQ(policy->SetDeviceFormat(id.c_str(), &other.Format, nullptr), S_OK);
  // The open stream is disconnected with reason 2, a format change, before the property change is
  // announced.
  EXPECT_EQ(Settled(), (std::vector<std::string>{"session 2", "property headphones format"}));
  EXPECT_EQ(machine->GetEndpoint("headphones")->deviceFormat.rate, 44100u);
}

TEST_F(Notifications, CreatingThePolicyObjectCanBeMadeToFail) {
  // The fault is used up by one call, so the Policy() at the end of the test succeeds again.
  machine->Fail({"coreaudio.PolicyConfig.Create", "", FaultWhen::NextCalls(1), FaultEffect::Return(REGDB_E_CLASSNOTREG)});
  IPolicyConfig* policy = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_PolicyConfig, nullptr, CLSCTX_ALL, UuidOf<IPolicyConfig>(), reinterpret_cast<void**>(&policy)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(policy, nullptr);
  EXPECT_TRUE(Policy());
}

struct Found {
  std::vector<std::pair<std::string, std::wstring>> devices;  // GUID text or "null", description
  // Number of devices after which Collect ends the enumeration; the default is far above what
  // these tests expect.
  size_t stopAfter = 100;
};

BOOL Collect(GUID* guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  auto& found = *static_cast<Found*>(context);
  found.devices.emplace_back(guid ? WideToUtf8Text(GuidText(*guid)) : "null", description);
  // The device is stored before the test. With stopAfter at 2, the first call sees 1 < 2 and
  // continues, and the second sees 2 < 2 and stops with two devices stored.
  return found.devices.size() < found.stopAfter ? TRUE : FALSE;
}

TEST(DirectSound, EnumerationStartsWithThePrimaryDriverAndStopsWhenAsked) {
  CScopedMachine machine;
  machine->Unplug("headphones");
  Found render;
  EXPECT_EQ(DirectSoundEnumerateW(&Collect, &render), S_OK);
  const std::string speakers = WideToUtf8Text(GuidText(machine->GetEndpoint("speakers")->directSoundGuid));
  ASSERT_EQ(render.devices.size(), 3u) << "the primary driver, the speakers and the virtual device";
  EXPECT_EQ(render.devices[0], std::make_pair(std::string("null"), std::wstring(L"Primary Sound Driver")));
  EXPECT_EQ(render.devices[1], std::make_pair(speakers, std::wstring(L"Speakers (Sim HD Audio)")));
  Found capture;
  capture.stopAfter = 2;
  EXPECT_EQ(DirectSoundCaptureEnumerateW(&Collect, &capture), S_OK);
  ASSERT_EQ(capture.devices.size(), 2u);
  EXPECT_EQ(capture.devices[0].second, L"Primary Sound Capture Driver");
  EXPECT_EQ(capture.devices[1].second, L"Microphone (Sim USB Headset)");
}

TEST(DirectSound, TheModuleAnswersItsOrdinalsAndNames) {
  CScopedMachine machine;
  // The upper-case name must find the module whose constant is spelled in lower case, as Windows
  // compares module names without regard to case.
  HMODULE dsound = LoadLibraryW(L"DSOUND.DLL");
  ASSERT_NE(dsound, nullptr);
  // MAKEINTRESOURCEA puts the ordinal in the pointer argument instead of a name. The cast type
  // serves for both functions because they share one signature.
  EXPECT_EQ(reinterpret_cast<LPDIRECTSOUNDENUMERATEW>(GetProcAddress(dsound, MAKEINTRESOURCEA(3))), &DirectSoundEnumerateW);
  EXPECT_EQ(reinterpret_cast<LPDIRECTSOUNDENUMERATEW>(GetProcAddress(dsound, MAKEINTRESOURCEA(8))),
            &DirectSoundCaptureEnumerateW);
  EXPECT_NE(GetProcAddress(dsound, "DirectSoundCreate"), nullptr);
  EXPECT_EQ(GetProcAddress(dsound, MAKEINTRESOURCEA(99)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(FreeLibrary(dsound), TRUE);
  EXPECT_EQ(GetProcAddress(dsound, "DirectSoundCreate"), nullptr) << "freed";
  EXPECT_EQ(LoadLibraryW(L"nothing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(kDirectSoundModule, L"dsound.dll");
}

TEST(DirectSound, CreationAndCapabilities) {
  CScopedMachine machine;
  IDirectSound* sound = nullptr;
  const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(DirectSoundCreate(&unknown, &sound, nullptr), DSERR_NODRIVER);
  const GUID speakers = machine->GetEndpoint("speakers")->directSoundGuid;
  ASSERT_EQ(DirectSoundCreate(&speakers, &sound, nullptr), S_OK);
  DSCAPS caps{};
  // The caller states the structure's size in dwSize, and a value that does not match it is
  // refused.
  caps.dwSize = 95;
  EXPECT_EQ(sound->GetCaps(&caps), DSERR_INVALIDPARAM);
  caps.dwSize = sizeof(caps);
  EXPECT_EQ(sound->GetCaps(&caps), S_OK);
  sound->Release();

  IDirectSoundCapture* capture = nullptr;
  const GUID microphone = machine->GetEndpoint("microphone")->directSoundGuid;
  // The GUID belongs to a real endpoint, but one of the wrong direction, and gets the same answer
  // as an unknown GUID.
  EXPECT_EQ(DirectSoundCaptureCreate(&speakers, &capture, nullptr), DSERR_NODRIVER) << "a render endpoint";
  ASSERT_EQ(DirectSoundCaptureCreate(&microphone, &capture, nullptr), S_OK);
  DSCCAPS captureCaps{};
  captureCaps.dwSize = sizeof(captureCaps);
  EXPECT_EQ(capture->GetCaps(&captureCaps), S_OK);
  // The mask has just the two mono bits; the stereo bits for 48 kHz, 0x2000 and 0x8000, stay
  // clear, in line with the single channel below.
  EXPECT_EQ(captureCaps.dwFormats, 0x1000u | 0x4000u) << "48 kHz mono, 8 and 16 bits";
  EXPECT_EQ(captureCaps.dwChannels, 1u);
  capture->Release();
}

}  // namespace
}  // namespace Platform::Sim
