#pragma once

#include <atomic>
#include <mutex>

#include "core/audio/audiodevicesessioneventlistener.h"
#include "platform/coreaudio/audiopolicy.h"

namespace Kestrune::Audio {

// The COM object through which a WASAPI stream hears about its audio session (free-threaded). A format
// change (reason 2) becomes OnSessionFormatChanged(null) and another process's exclusive access (reason 5)
// OnSessionAccessLimitation(1); every other event does nothing. All answer S_OK.
class CWindowsWasapiDeviceSessionEvents final : public Platform::IAudioSessionEvents {
 public:
  // A new object holding one use count for the caller and a lock on the module.
  static Platform::HRESULT Create(CWindowsWasapiDeviceSessionEvents** events);

  // The listener, not owned; null stops the forwarding (a stream sets null before it goes, so that a
  // notification already on its way finds no listener).
  void SetListener(IAudioDeviceSessionEventListener* listener);

  Platform::HRESULT QueryInterface(Platform::REFIID iid, void** object) override;
  Platform::ULONG AddRef() override;
  Platform::ULONG Release() override;

  Platform::HRESULT OnDisplayNameChanged(Platform::LPCWSTR, Platform::LPCGUID) override { return Platform::S_OK; }
  Platform::HRESULT OnIconPathChanged(Platform::LPCWSTR, Platform::LPCGUID) override { return Platform::S_OK; }
  Platform::HRESULT OnSimpleVolumeChanged(float, Platform::BOOL, Platform::LPCGUID) override { return Platform::S_OK; }
  Platform::HRESULT OnChannelVolumeChanged(Platform::DWORD, float*, Platform::DWORD, Platform::LPCGUID) override {
    return Platform::S_OK;
  }
  Platform::HRESULT OnGroupingParamChanged(Platform::LPCGUID, Platform::LPCGUID) override { return Platform::S_OK; }
  Platform::HRESULT OnStateChanged(int) override { return Platform::S_OK; }
  Platform::HRESULT OnSessionDisconnected(Platform::AudioSessionDisconnectReason reason) override;

 private:
  CWindowsWasapiDeviceSessionEvents();
  ~CWindowsWasapiDeviceSessionEvents();

  std::atomic<Platform::ULONG> count_{1};
  // The object's critical section: guards the listener. Recursive, as a critical section is: a listener may
  // destroy the stream (which clears the listener) from inside its callback.
  std::recursive_mutex mutex_;
  IAudioDeviceSessionEventListener* listener_ = nullptr;
};

}  // namespace Kestrune::Audio
