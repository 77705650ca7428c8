#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <concurrentqueue/concurrentqueue.h>

#include "core/audio/asiodevicediscovery.h"
#include "core/audio/audiodeviceenumerator.h"
#include "core/audio/wasapiobjectdeleter.h"
#include "core/shared/thread.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace Kestrune::Audio {

// The enumerator's own interface for replayed endpoint notifications; every operation returns 0.
class IMMNotificationListener {
 public:
  virtual int OnDeviceStateChanged(const wchar_t* deviceId, Platform::DWORD newState) = 0;
  virtual int OnDeviceAdded(const wchar_t* deviceId) = 0;
  virtual int OnDeviceRemoved(const wchar_t* deviceId) = 0;
  // `deviceId` may be null: the flow has no default for the role any more.
  virtual int OnDefaultDeviceChanged(Platform::EDataFlow flow, Platform::ERole role, const wchar_t* deviceId) = 0;
  virtual int OnPropertyValueChanged(const wchar_t* deviceId, const Platform::PROPERTYKEY& key) = 0;

 protected:
  ~IMMNotificationListener() = default;
};

// A queued endpoint notification, replayed on the consumer thread. Held by std::shared_ptr made for the
// concrete record, so the destructor need not be virtual.
class CallbackBase {
 public:
  CallbackBase(IMMNotificationListener* target, std::string name) : target(target), name(std::move(name)) {}
  virtual void Invoke() = 0;

  IMMNotificationListener* const target;
  const std::string name;

 protected:
  ~CallbackBase() = default;
};

class CBOnDeviceStateChanged final : public CallbackBase {
 public:
  CBOnDeviceStateChanged(IMMNotificationListener* target, const wchar_t* id, Platform::DWORD state)
      : CallbackBase(target, "OnDeviceStateChanged"), deviceId(id), newState(state) {}
  void Invoke() override { target->OnDeviceStateChanged(deviceId.c_str(), newState); }
  const std::wstring deviceId;
  const Platform::DWORD newState;
};

class CBOnDeviceAdded final : public CallbackBase {
 public:
  CBOnDeviceAdded(IMMNotificationListener* target, const wchar_t* id) : CallbackBase(target, "OnDeviceAdded"), deviceId(id) {}
  void Invoke() override { target->OnDeviceAdded(deviceId.c_str()); }
  const std::wstring deviceId;
};

class CBOnDeviceRemoved final : public CallbackBase {
 public:
  CBOnDeviceRemoved(IMMNotificationListener* target, const wchar_t* id)
      : CallbackBase(target, "OnDeviceRemoved"), deviceId(id) {}
  void Invoke() override { target->OnDeviceRemoved(deviceId.c_str()); }
  const std::wstring deviceId;
};

class CBOnDefaultDeviceChanged final : public CallbackBase {
 public:
  CBOnDefaultDeviceChanged(IMMNotificationListener* target, Platform::EDataFlow flow, Platform::ERole role, const wchar_t* id)
      : CallbackBase(target, "OnDefaultDeviceChanged"), flow(flow), role(role), deviceId(id ? id : L""), hasId(id != nullptr) {}
  void Invoke() override { target->OnDefaultDeviceChanged(flow, role, hasId ? deviceId.c_str() : nullptr); }
  const Platform::EDataFlow flow;
  const Platform::ERole role;
  const std::wstring deviceId;
  const bool hasId;
};

class CBOnPropertyValueChanged final : public CallbackBase {
 public:
  CBOnPropertyValueChanged(IMMNotificationListener* target, const wchar_t* id, const Platform::PROPERTYKEY& key)
      : CallbackBase(target, "OnPropertyValueChanged"), deviceId(id), key(key) {}
  void Invoke() override { target->OnPropertyValueChanged(deviceId.c_str(), key); }
  const std::wstring deviceId;
  const Platform::PROPERTYKEY key;
};

// The Windows device enumerator: WASAPI endpoints through the MMDevice API (followed through endpoint
// notifications, queued by the notification client and replayed on a consumer thread), then DirectSound
// devices, then the ASIO drivers of the registry (rescanned after device changes). Made, initialised and
// destroyed on one thread, which pumps messages for the ASIO step's device-change window.
class CWindowsAudioDeviceEnumerator final : public CAudioDeviceEnumerator, public IMMNotificationListener {
 public:
  CWindowsAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener, Platform::HWND parentWindow,
                                AudioDevicePredicates&& predicates);
  ~CWindowsAudioDeviceEnumerator() override;

  // Each selected kind in its own guard: a failure is logged, or passed on when it is the only kind
  // selected. A second call changes nothing and logs an error.
  void Initialize(int dataFlowMask, int kindMask) override;
  bool SetDefaultDevice(const std::shared_ptr<CAudioDevice>& device) override;
  // Makes the endpoint the default of the multimedia role through the policy object.
  bool SetDefaultDevice(const std::string& deviceId) override;

  int OnDeviceStateChanged(const wchar_t* deviceId, Platform::DWORD newState) override;
  int OnDeviceAdded(const wchar_t* deviceId) override;
  int OnDeviceRemoved(const wchar_t* deviceId) override;
  int OnDefaultDeviceChanged(Platform::EDataFlow flow, Platform::ERole role, const wchar_t* deviceId) override;
  int OnPropertyValueChanged(const wchar_t* deviceId, const Platform::PROPERTYKEY& key) override;

  // The client the enumerator registers: each callback queues a record and returns S_OK at once; once the
  // enumerator has let go of it (SetEnumerator(null)), callbacks are dropped.
  class CMMNotificationClient final : public Platform::IMMNotificationClient {
   public:
    static Platform::HRESULT Create(CMMNotificationClient** client);
    void SetEnumerator(CWindowsAudioDeviceEnumerator* enumerator);

    Platform::HRESULT QueryInterface(Platform::REFIID iid, void** object) override;
    Platform::ULONG AddRef() override;
    Platform::ULONG Release() override;
    Platform::HRESULT OnDeviceStateChanged(Platform::LPCWSTR id, Platform::DWORD state) override;
    Platform::HRESULT OnDeviceAdded(Platform::LPCWSTR id) override;
    Platform::HRESULT OnDeviceRemoved(Platform::LPCWSTR id) override;
    Platform::HRESULT OnDefaultDeviceChanged(Platform::EDataFlow flow, Platform::ERole role, Platform::LPCWSTR id) override;
    Platform::HRESULT OnPropertyValueChanged(Platform::LPCWSTR id, const Platform::PROPERTYKEY key) override;

   private:
    CMMNotificationClient() = default;
    ~CMMNotificationClient() = default;
    template <class Record, class... Args>
    Platform::HRESULT Queue(Args... args);

    std::atomic<Platform::ULONG> count_{1};
    std::mutex mutex_;  // guards enumerator_ against the enumerator's end
    CWindowsAudioDeviceEnumerator* enumerator_ = nullptr;
  };

 private:
  static void CallbackConsumerThreadProcedure(void* owner, Platform::HANDLE* started, Platform::HANDLE* stop);
  // Under the client's lock: every record goes through one producer, so records that came from several
  // notification threads are replayed in the order they came.
  void Enqueue(std::shared_ptr<CallbackBase> record);
  template <class Step>
  void RunKind(int kind, Step step);
  void InitializeWasapi(std::vector<Platform::CComPtr<Platform::IAudioEndpointVolume>>& releaseList);
  void InitializeDirectSound();
  void InitializeAsio();
  void EnumerateWasapiDevices(Platform::EDataFlow flow, DeviceMap& devices, std::vector<std::shared_ptr<CAudioDevice>>& out,
                              std::vector<Platform::CComPtr<Platform::IAudioEndpointVolume>>& releaseList);
  void ReadDefault(Platform::EDataFlow flow, DeviceMap& devices, std::optional<DeviceMap::iterator>& defaultDevice);
  // The caller holds the mutex: a device that arrives after its flow's default was reported for it
  // becomes the default then.
  void TakePendingDefault(const std::shared_ptr<CAudioDevice>& device);
  std::shared_ptr<CAudioDevice> MakeWasapiDevice(Platform::IMMDevice* device, int direction,
                                                 Platform::IAudioEndpointVolume* endpointVolume);
  static Platform::BOOL DirectSoundEnumerateCallback(Platform::GUID* guid, Platform::LPCWSTR description,
                                                     Platform::LPCWSTR module, Platform::LPVOID context);

  CThread consumerThread;
  moodycamel::ConcurrentQueue<std::shared_ptr<CallbackBase>> callbackQueue;
  moodycamel::ProducerToken callbackProducer{callbackQueue};
  const Platform::HWND parentWindow;  // handed to the ASIO drivers' init
  int kindMask = 0;
  int dataFlowMask = 0;
  bool initialized = false;
  Platform::CComPtr<Platform::IMMDeviceEnumerator> deviceEnumerator;
  Platform::CComPtr<CMMNotificationClient> notificationClient;
  std::shared_ptr<CWasapiObjectDeleter> wasapiObjectDeleter;
  // Ids of multimedia defaults reported before their endpoint was held; guarded by the mutex.
  std::string pendingDefaultInput;
  std::string pendingDefaultOutput;
  std::unique_ptr<CAsioDeviceDiscovery> asioDiscovery;
};

}  // namespace Kestrune::Audio
