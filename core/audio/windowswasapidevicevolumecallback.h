#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/coreaudio/endpointvolume.h"

namespace Kestrune::Audio {

// The free-threaded COM object through which a WASAPI device hears its endpoint's volume and mute
// changes: OnNotify calls the function (S_OK while there is none).
class CWindowsWasapiDeviceVolumeCallback final : public Platform::IAudioEndpointVolumeCallback {
 public:
  using Function = std::function<Platform::HRESULT(Platform::AUDIO_VOLUME_NOTIFICATION_DATA*)>;

  // A new object holding one use count for the caller.
  static Platform::HRESULT Create(CWindowsWasapiDeviceVolumeCallback** callback);

  // An empty function stops the forwarding: once it returns, no call of the old function is running on
  // another thread (a notification still on its way finds nothing).
  void SetFunction(Function function);

  Platform::HRESULT QueryInterface(Platform::REFIID iid, void** object) override;
  Platform::ULONG AddRef() override;
  Platform::ULONG Release() override;
  Platform::HRESULT OnNotify(Platform::AUDIO_VOLUME_NOTIFICATION_DATA* data) override;

 private:
  CWindowsWasapiDeviceVolumeCallback() = default;
  ~CWindowsWasapiDeviceVolumeCallback() = default;

  std::atomic<Platform::ULONG> count_{1};
  std::recursive_mutex mutex_;  // held while the function runs
  Function function_;
};

}  // namespace Kestrune::Audio
