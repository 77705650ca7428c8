/*
 * Finds audio devices through three routes, WASAPI endpoints, DirectSound and ASIO drivers, and
 * hands them to the base class through AddInputDevice and AddOutputDevice. Initialize runs the
 * selected routes one after another under the mutex. WASAPI endpoints are then followed live: the
 * notification client turns each system callback into a record on a queue, and the consumer thread
 * replays the records against the enumerator, which takes the mutex to change its device maps and
 * defaults. The destructor depends on its order: first the sources of new work go, then the
 * consumer thread, then the objects that replayed records use.
 */
#include "core/audio/windowsaudiodeviceenumerator.h"

#include <cstring>
#include <new>

#include "core/audio/comerror.h"
#include "core/audio/windowsdirectsounddevice.h"
#include "core/audio/windowswasapidevice.h"
#include "core/audio/windowswasapihelpers.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/com/combase.h"
#include "platform/com/guid.h"
#include "platform/coreaudio/dsound.h"
#include "platform/coreaudio/policyconfig.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/library.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// ReadDefault takes this code to mean that the flow simply has no default endpoint, which is not
// an error.
constexpr HRESULT kNotFound = MakeHResult(0x80070490);  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

// Travels through the untyped context pointer of the DirectSound enumeration. The vector is held
// by reference, so it must outlive the enumeration call.
struct DirectSoundContext {
  int dataFlow;
  std::vector<std::shared_ptr<CAudioDevice>>& devices;
};

// True only when all of the bits are set, not just some: mask 2 with bits 3 gives 2, which is not
// 3, so false. Bits of 0 are contained in every mask.
bool Contains(int mask, int bits) { return (mask & bits) == bits; }

// An enumeration function of dsound.dll by its ordinal.
LPDIRECTSOUNDENUMERATEW DirectSoundExport(HMODULE dsound, WORD ordinal) {
  // MAKEINTRESOURCEA packs the ordinal into the name parameter, so the lookup goes by number and
  // no name string is read.
  FARPROC address = GetProcAddress(dsound, MAKEINTRESOURCEA(ordinal));
  if (!address)
    throw CException(FormatString("GetProcAddress(dsound.dll, %u) failed with %d", ordinal, GetLastError()), UnexpectedError);
  // One pointer type serves both the playback and the capture export because the two functions
  // share a signature.
  return reinterpret_cast<LPDIRECTSOUNDENUMERATEW>(address);
}

}  // namespace

// The result holds no devices yet; they appear once Initialize is called on it.
std::shared_ptr<CAudioDeviceEnumerator> CreateAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener,
                                                                    HWND parentWindow, AudioDevicePredicates&& predicates) {
  return std::make_shared<CWindowsAudioDeviceEnumerator>(listener, parentWindow, std::move(predicates));
}

// --- the notification client

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::Create(CMMNotificationClient** client) {
  if (!client) return E_POINTER;
  *client = new (std::nothrow) CMMNotificationClient;
  // A new client starts with a count of 1 that belongs to the caller. When memory runs out, the
  // caller gets a null pointer along with the error code.
  return *client ? S_OK : E_OUTOFMEMORY;
}

// Queue holds the same mutex while it uses the pointer. Once SetEnumerator(nullptr) has returned,
// no callback is still inside Enqueue and later ones find null, so the enumerator can be torn
// down.
void CWindowsAudioDeviceEnumerator::CMMNotificationClient::SetEnumerator(CWindowsAudioDeviceEnumerator* enumerator) {
  std::lock_guard lock(mutex_);
  enumerator_ = enumerator;
}

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == UuidOf<IUnknown>() || iid == UuidOf<IMMNotificationClient>()) {
    *object = static_cast<IMMNotificationClient*>(this);
    // COM passes ownership of one count to whoever asked for the interface, so it is added before
    // the pointer is returned.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CWindowsAudioDeviceEnumerator::CMMNotificationClient::AddRef() { return ++count_; }

ULONG CWindowsAudioDeviceEnumerator::CMMNotificationClient::Release() {
  // The new count is kept in a local because the object may be gone after the next line, and
  // count_ must not be read then.
  const ULONG count = --count_;
  if (count == 0) delete this;
  return count;
}

// The arguments may be raw string pointers that are valid only during the callback. The record's
// constructor copies the text into its own std::wstring before this returns, so replay on another
// thread does not touch the system's memory.
template <class Record, class... Args>
HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::Queue(Args... args) {
  std::lock_guard lock(mutex_);
  if (!enumerator_) return S_OK;  // the enumerator is going away: dropped
  // The caller is the system's notification code, which expects an HRESULT, so running out of
  // memory must not leave here as an exception.
  try {
    // A record the queue cannot take (out of memory) is dropped.
    enumerator_->Enqueue(std::make_shared<Record>(enumerator_, args...));
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  // The record builds a std::wstring from the id, which a null pointer would break, so a null id
  // is answered without queueing. The added, removed and property callbacks do the same.
  return id ? Queue<CBOnDeviceStateChanged>(id, state) : S_OK;
}

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::OnDeviceAdded(LPCWSTR id) {
  return id ? Queue<CBOnDeviceAdded>(id) : S_OK;
}

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::OnDeviceRemoved(LPCWSTR id) {
  return id ? Queue<CBOnDeviceRemoved>(id) : S_OK;
}

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) {
  // Here a null id is passed on, since it carries meaning: the flow has lost its default. The
  // record stores that in hasId and hands null back on replay.
  return Queue<CBOnDefaultDeviceChanged>(flow, role, id);
}

HRESULT CWindowsAudioDeviceEnumerator::CMMNotificationClient::OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) {
  return id ? Queue<CBOnPropertyValueChanged>(id, key) : S_OK;
}

// --- the enumerator

void CWindowsAudioDeviceEnumerator::Enqueue(std::shared_ptr<CallbackBase> record) {
  // A producer token must not be used by two threads at once. The client's mutex, held by Queue
  // around this call, ensures that.
  callbackQueue.enqueue(callbackProducer, std::move(record));  // false (out of memory): dropped
}

CWindowsAudioDeviceEnumerator::CWindowsAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener, HWND parentWindow,
                                                             AudioDevicePredicates&& predicates)
    : CAudioDeviceEnumerator(listener, std::move(predicates)),
      consumerThread(this, &CWindowsAudioDeviceEnumerator::CallbackConsumerThreadProcedure,
                     "CWindowsAudioDeviceEnumerator::CallbackConsumerThreadProcedure"),
      parentWindow(parentWindow) {
  // The client is made here even if WASAPI is never selected, so the destructor can use
  // notificationClient without a null test.
  CMMNotificationClient* client = nullptr;
  ThrowIfFailed(CMMNotificationClient::Create(&client));
  // Attach takes over the count of 1 from Create; a plain assignment would add a second one and
  // the client would never be deleted.
  notificationClient.Attach(client);
}

CWindowsAudioDeviceEnumerator::~CWindowsAudioDeviceEnumerator() {
  // The refresh thread stops and the window goes first: neither may add a device from here on.
  asioDiscovery.reset();
  // Callbacks still arriving from the machine are dropped from here on.
  notificationClient->SetEnumerator(nullptr);
  // The pointer is null when WASAPI was not selected or its enumerator could not be created; then
  // there is nothing to unregister.
  if (deviceEnumerator) deviceEnumerator->UnregisterEndpointNotificationCallback(notificationClient.Get());
  // Replayed arrivals use deviceEnumerator and wasapiObjectDeleter, so the thread is stopped
  // before either is let go.
  consumerThread.Stop();
  wasapiObjectDeleter.reset();
  notificationClient.Release();
  deviceEnumerator.Release();
}

// Reads the kindMask member, so Initialize must store the mask before the first step. With WASAPI
// alone selected a failure reaches the caller; with WASAPI and DirectSound selected it is logged
// and DirectSound still runs.
template <class Step>
void CWindowsAudioDeviceEnumerator::RunKind(int kind, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    if (kindMask == kind) throw;
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CWindowsAudioDeviceEnumerator::Initialize(int dataFlowMask, int kindMask) {
  // The extra endpoint-volume counts of the enumeration, released after the mutex.
  std::vector<CComPtr<IAudioEndpointVolume>> releaseList;
  // Held until all the steps are done. The consumer thread already runs during the later steps,
  // but a replayed arrival or removal waits here until the first device lists are complete.
  std::lock_guard lock(mutex);
  if (initialized) {
    if (g_Logger.level >= LogLevel::Error)
      g_Logger.Print("CWindowsAudioDeviceEnumerator::Initialize() was called again; the enumerator is unchanged");
    return;
  }
  // Set before the steps run, so a call that ended in an exception also counts as the one allowed
  // call.
  initialized = true;
  this->dataFlowMask = dataFlowMask;
  this->kindMask = kindMask;
  if (kindMask & kAudioDeviceKindWasapi) RunKind(kAudioDeviceKindWasapi, [&] { InitializeWasapi(releaseList); });
  if (kindMask & kAudioDeviceKindDirectSound) RunKind(kAudioDeviceKindDirectSound, [&] { InitializeDirectSound(); });
  if (kindMask & kAudioDeviceKindAsio) RunKind(kAudioDeviceKindAsio, [&] { InitializeAsio(); });
}

void CWindowsAudioDeviceEnumerator::InitializeAsio() {
  SAsioDiscoveryHost host;
  host.parentWindow = parentWindow;
  // The discovery works with this mutex and with callbacks that capture the enumerator, so it must
  // not outlive either; the destructor resets it first.
  host.enumeratorMutex = &mutex;
  // Without a predicate entry for ASIO the host keeps its default blacklist.
  if (auto entry = devicePredicates.find(kAudioDeviceKindAsio); entry != devicePredicates.end()) host.blacklist = entry->second;
  host.addInputDevice = [this](const std::shared_ptr<CAudioDevice>& device) { AddInputDevice(device); };
  host.addOutputDevice = [this](const std::shared_ptr<CAudioDevice>& device) { AddOutputDevice(device); };
  host.removeDevice = [this](const std::string& id) {
    std::vector<std::shared_ptr<CAudioDevice>> removed;
    RemoveDevice(id, removed);
  };
  asioDiscovery = std::make_unique<CAsioDeviceDiscovery>(std::move(host), dataFlowMask);
  asioDiscovery->Initialize();
}

void CWindowsAudioDeviceEnumerator::InitializeWasapi(std::vector<CComPtr<IAudioEndpointVolume>>& releaseList) {
  // Made before the endpoints are read, because each WASAPI device is constructed with it.
  wasapiObjectDeleter = std::make_shared<CWasapiObjectDeleter>();
  deviceEnumerator.Release();
  ThrowIfFailed(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, UuidOf<IMMDeviceEnumerator>(),
                                 reinterpret_cast<void**>(&deviceEnumerator)));
  // The consumer and the client's back pointer are ready before registration, so the first
  // callback already finds its way to the queue. Registration in turn precedes the enumeration, so
  // an endpoint that arrives in between is still reported.
  consumerThread.Start();
  notificationClient->SetEnumerator(this);
  ThrowIfFailed(deviceEnumerator->RegisterEndpointNotificationCallback(notificationClient.Get()));
  std::vector<std::shared_ptr<CAudioDevice>> inputs, outputs;
  if (dataFlowMask & kDataFlowInput) EnumerateWasapiDevices(eCapture, inputDevices, inputs, releaseList);
  if (dataFlowMask & kDataFlowOutput) EnumerateWasapiDevices(eRender, outputDevices, outputs, releaseList);
  // The defaults are looked up in the maps that the enumeration has just filled, and before the
  // devices are passed to the Add calls. With no device of a flow there is nothing a default could
  // match.
  if (!inputs.empty()) ReadDefault(eCapture, inputDevices, defaultInputDevice);
  if (!outputs.empty()) ReadDefault(eRender, outputDevices, defaultOutputDevice);
  for (auto& device : inputs) AddInputDevice(device);
  for (auto& device : outputs) AddOutputDevice(device);
}

void CWindowsAudioDeviceEnumerator::EnumerateWasapiDevices(EDataFlow flow, DeviceMap& devices,
                                                           std::vector<std::shared_ptr<CAudioDevice>>& out,
                                                           std::vector<CComPtr<IAudioEndpointVolume>>& releaseList) {
  CComPtr<IMMDeviceCollection> collection;
  ThrowIfFailed(deviceEnumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &collection));
  UINT count = 0;
  ThrowIfFailed(collection->GetCount(&count));
  const int wanted = DataFlowToDirection(flow);
  for (UINT i = 0; i < count; ++i) {
    // The guard sits inside the loop: one endpoint that cannot be opened is logged and skipped,
    // and the others are still listed.
    try {
      CComPtr<IMMDevice> endpoint;
      const HRESULT hr = collection->Item(i, &endpoint);
      if (FAILED(hr))
        throw CException(FormatString("IMMDeviceCollection::Item() failed with 0x%x", static_cast<unsigned>(hr)), ComError);
      const int direction = GetDeviceDirection(endpoint);
      if (direction != wanted || !Contains(dataFlowMask, direction)) continue;
      CComPtr<IAudioEndpointVolume> volume = ActivateEndpointVolume(endpoint);
      // Keeps an extra count, so that dropping the device or the local pointer does not release
      // the volume interface while Initialize holds the mutex.
      releaseList.push_back(volume);
      auto device = MakeWasapiDevice(endpoint, direction, volume);
      devices.emplace(device->GetId(), device);
      out.push_back(device);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
}

void CWindowsAudioDeviceEnumerator::ReadDefault(EDataFlow flow, DeviceMap& devices,
                                                std::optional<DeviceMap::iterator>& defaultDevice) {
  CComPtr<IMMDevice> endpoint;
  const HRESULT hr = deviceEnumerator->GetDefaultAudioEndpoint(flow, eMultimedia, &endpoint);
  // Leaves defaultDevice as it was.
  if (hr == kNotFound) return;
  if (FAILED(hr) || !endpoint)
    throw CException(FormatString(flow == eCapture ? "Could not retrieve default audio input device, error: 0x%x"
                                                   : "Could not retrieve default audio output device, error: 0x%x",
                                  static_cast<unsigned>(hr)),
                     UnexpectedError);
  // The default endpoint may be one that the enumeration skipped after an error; then the flow has
  // no default. A match is stored as an iterator into the map, so an erased entry must not stay
  // behind as the default.
  auto it = devices.find(GetEndpointId(endpoint));
  if (it != devices.end())
    defaultDevice = it;
  else
    defaultDevice.reset();
}

std::shared_ptr<CAudioDevice> CWindowsAudioDeviceEnumerator::MakeWasapiDevice(IMMDevice* device, int direction,
                                                                              IAudioEndpointVolume* endpointVolume) {
  if (direction == kAudioDeviceInput)
    return std::make_shared<CWindowsWasapiInputDevice>(device, wasapiObjectDeleter, endpointVolume);
  if (direction == kAudioDeviceOutput)
    return std::make_shared<CWindowsWasapiOutputDevice>(device, wasapiObjectDeleter, endpointVolume);
  throw CException("Invalid device type", UnexpectedError);
}

void CWindowsAudioDeviceEnumerator::InitializeDirectSound() {
  std::vector<std::shared_ptr<CAudioDevice>> inputs, outputs;
  DirectSoundContext outputContext{kAudioDeviceOutput, outputs};
  DirectSoundContext inputContext{kAudioDeviceInput, inputs};
  HMODULE dsound = LoadLibraryW(kDirectSoundModule);
  if (!dsound) throw CException(FormatString("LoadLibrary(dsound.dll) failed with %d", GetLastError()), UnexpectedError);
  // The function pointers are valid only while the library is loaded, so both enumerations run
  // inside this block and the library is freed on either way out. The devices are added only
  // afterwards, so if the capture enumeration fails, the outputs already collected are dropped
  // too.
  try {
    if (dataFlowMask & kDataFlowOutput)
      ThrowIfFailed(DirectSoundExport(dsound, kDirectSoundEnumerateOrdinal)(&DirectSoundEnumerateCallback, &outputContext));
    if (dataFlowMask & kDataFlowInput)
      ThrowIfFailed(DirectSoundExport(dsound, kDirectSoundCaptureEnumerateOrdinal)(&DirectSoundEnumerateCallback, &inputContext));
  } catch (...) {
    FreeLibrary(dsound);
    throw;
  }
  FreeLibrary(dsound);
  for (auto& device : inputs) AddInputDevice(device);
  for (auto& device : outputs) AddOutputDevice(device);
}

BOOL CWindowsAudioDeviceEnumerator::DirectSoundEnumerateCallback(GUID* guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  if (!guid) return TRUE;  // the primary device
  auto& target = *static_cast<DirectSoundContext*>(context);
  try {
    // A GUID in text form takes 38 characters: 32 hex digits, 4 hyphens and 2 braces. With the
    // terminator that is 39, which fits into 40.
    wchar_t text[40] = {};
    StringFromGUID2(*guid, text, 40);
    const std::string id = ToUtf8(std::wstring(text));
    const std::string name = description ? ToUtf8(std::wstring(description)) : std::string();
    if (target.dataFlow == kAudioDeviceOutput)
      target.devices.push_back(std::make_shared<CWindowsDirectSoundOutputDevice>(id, name));
    else if (target.dataFlow == kAudioDeviceInput)
      target.devices.push_back(std::make_shared<CWindowsDirectSoundInputDevice>(id, name));
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  // TRUE asks DirectSound for the next device, so a device that failed above costs only itself.
  return TRUE;
}

bool CWindowsAudioDeviceEnumerator::SetDefaultDevice(const std::shared_ptr<CAudioDevice>& device) {
  return device && SetDefaultDevice(device->GetId());
}

// The held defaults are not changed here. They follow when the system reports the new default and
// OnDefaultDeviceChanged is replayed.
bool CWindowsAudioDeviceEnumerator::SetDefaultDevice(const std::string& deviceId) {
  try {
    CComPtr<IPolicyConfig> policy;
    if (FAILED(CoCreateInstance(CLSID_PolicyConfig, nullptr, CLSCTX_ALL, UuidOf<IPolicyConfig>(),
                                reinterpret_cast<void**>(&policy))) ||
        !policy)
      return false;
    return SUCCEEDED(policy->SetDefaultEndpoint(ToUtf16(deviceId).c_str(), eMultimedia));
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

// --- replayed notifications, on the consumer thread

void CWindowsAudioDeviceEnumerator::CallbackConsumerThreadProcedure(void* owner, HANDLE* started, HANDLE* stop) {
  auto& self = *static_cast<CWindowsAudioDeviceEnumerator*>(owner);
  // Tells the starting side that the thread is running.
  SetEvent(*started);
  for (;;) {
    // The wait doubles as the polling interval: after 10 ms without a stop signal the queue is
    // drained. Stop is looked at only between drains, not between records.
    if (WaitForAnyObject({*stop}, 10) == *stop) return;
    std::string current = "???";
    std::shared_ptr<CallbackBase> record;
    // An exception ends this drain only; the records behind the failed one are taken in the next
    // round. OnDeviceRemoved and OnPropertyValueChanged have no guard of their own, so their
    // failures are logged here under the record's name.
    try {
      while (self.callbackQueue.try_dequeue(record)) {
        current = record->name;
        record->Invoke();
      }
    } catch (const std::exception& e) {
      if (g_Logger.level >= LogLevel::Error)
        g_Logger.Print("CWindowsAudioDeviceEnumerator::CallbackConsumerThreadProcedure: Exception thrown during '%s' "
                       "callback execution: %s",
                       current.c_str(), e.what());
    }
  }
}

// Maps states to arrivals and removals: a headset that is unplugged is removed, and one that
// becomes active again is added as a new device. Other state values are ignored. No lock is taken
// here, since the two methods take it themselves.
int CWindowsAudioDeviceEnumerator::OnDeviceStateChanged(const wchar_t* deviceId, DWORD newState) {
  try {
    if (newState == DEVICE_STATE_ACTIVE)
      OnDeviceAdded(deviceId);
    else if (newState == DEVICE_STATE_DISABLED || newState == DEVICE_STATE_NOTPRESENT || newState == DEVICE_STATE_UNPLUGGED)
      OnDeviceRemoved(deviceId);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  } catch (...) {
  }
  return 0;
}

int CWindowsAudioDeviceEnumerator::OnDeviceAdded(const wchar_t* deviceId) {
  try {
    std::lock_guard lock(mutex);
    CComPtr<IMMDevice> endpoint;
    // The record is replayed after the event, so the endpoint may have gone again by now; the
    // failure is then logged and nothing is added.
    ThrowIfFailed(deviceEnumerator->GetDevice(deviceId, &endpoint));
    const int direction = GetDeviceDirection(endpoint);
    if (!Contains(dataFlowMask, direction)) return 0;
    CComPtr<IAudioEndpointVolume> volume = ActivateEndpointVolume(endpoint);
    auto device = MakeWasapiDevice(endpoint, direction, volume);
    if (direction == kAudioDeviceInput)
      AddInputDevice(device);
    else
      AddOutputDevice(device);
    // Must follow the Add call, because it looks the device up in the map.
    TakePendingDefault(device);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  } catch (...) {
  }
  return 0;
}

// Completes a default change that came too early. If the default was reported for an endpoint not
// yet held, OnDefaultDeviceChanged stored its id; when that endpoint arrives, the ids match, it
// becomes the default and the listener hears of it now.
void CWindowsAudioDeviceEnumerator::TakePendingDefault(const std::shared_ptr<CAudioDevice>& device) {
  const bool output = device->GetDirection() == kAudioDeviceOutput;
  std::string& pending = output ? pendingDefaultOutput : pendingDefaultInput;
  if (pending.empty() || pending != device->GetId()) return;
  // Cleared so that a later arrival of the same endpoint does not make it the default again.
  pending.clear();
  DeviceMap& devices = output ? outputDevices : inputDevices;
  (output ? defaultOutputDevice : defaultInputDevice) = devices.find(device->GetId());
  if (listener) listener->OnDefaultDeviceChanged(device, output ? kDataFlowOutput : kDataFlowInput);
}

int CWindowsAudioDeviceEnumerator::OnDeviceRemoved(const wchar_t* deviceId) {
  const std::string id = ToUtf8(std::wstring(deviceId));
  // Declared before the lock, so devices handed over in this list are released only after the
  // mutex is free.
  std::vector<std::shared_ptr<CAudioDevice>> removed;
  std::lock_guard lock(mutex);
  RemoveDevice(id, removed);
  return 0;
}

int CWindowsAudioDeviceEnumerator::OnDefaultDeviceChanged(EDataFlow flow, ERole role, const wchar_t* deviceId) {
  try {
    const int mask = DataFlowToDirection(flow);
    if (!Contains(dataFlowMask, mask)) return 0;
    if (deviceId) {
      // Windows reports a default change separately for each role. Only the multimedia role is
      // followed, the same one that ReadDefault reads and SetDefaultDevice sets.
      if (role != eMultimedia) return 0;
      const std::string id = ToUtf8(std::wstring(deviceId));
      std::lock_guard lock(mutex);
      std::string& pending = flow == eRender ? pendingDefaultOutput : pendingDefaultInput;
      // A newer report replaces an id still waiting, whether or not its own endpoint is held.
      pending.clear();
      std::shared_ptr<CAudioDevice> device;
      if (auto it = outputDevices.find(id); it != outputDevices.end()) {
        defaultOutputDevice = it;
        device = it->second;
      } else if (auto in = inputDevices.find(id); in != inputDevices.end()) {
        defaultInputDevice = in;
        device = in->second;
      } else {
        pending = id;  // its arrival may still be on its way
      }
      // Runs with the mutex held, so a listener that waits for another thread needing this mutex
      // would block both.
      if (device && listener) listener->OnDefaultDeviceChanged(device, mask);
    } else {
      {
        // The inner block ends the lock before the listener is called.
        std::lock_guard lock(mutex);
        (flow == eRender ? defaultOutputDevice : defaultInputDevice).reset();
        (flow == eRender ? pendingDefaultOutput : pendingDefaultInput).clear();
      }
      if (listener) listener->OnDefaultDeviceChanged(nullptr, mask);
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  } catch (...) {
  }
  return 0;
}

int CWindowsAudioDeviceEnumerator::OnPropertyValueChanged(const wchar_t* deviceId, const PROPERTYKEY& key) {
  // A property key is a pair, so both parts must match. The test comes before the conversion and
  // the lock, so changes to other properties cost almost nothing.
  if (!listener || key.fmtid != PKEY_AudioEngine_DeviceFormat.fmtid || key.pid != PKEY_AudioEngine_DeviceFormat.pid) return 0;
  const std::string id = ToUtf8(std::wstring(deviceId));
  std::lock_guard lock(mutex);
  // An id in neither map, such as an endpoint of a flow that was not selected, is ignored.
  if (auto it = inputDevices.find(id); it != inputDevices.end())
    listener->OnDeviceFormatChanged(it->second);
  else if (auto out = outputDevices.find(id); out != outputDevices.end())
    listener->OnDeviceFormatChanged(out->second);
  return 0;
}

}  // namespace Kestrune::Audio
