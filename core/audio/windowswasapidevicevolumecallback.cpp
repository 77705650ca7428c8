#include "core/audio/windowswasapidevicevolumecallback.h"

#include <new>

namespace Kestrune::Audio {

using namespace Platform;

HRESULT CWindowsWasapiDeviceVolumeCallback::Create(CWindowsWasapiDeviceVolumeCallback** callback) {
  if (!callback) return E_POINTER;
  *callback = new (std::nothrow) CWindowsWasapiDeviceVolumeCallback;
  return *callback ? S_OK : E_OUTOFMEMORY;
}

void CWindowsWasapiDeviceVolumeCallback::SetFunction(Function function) {
  std::lock_guard lock(mutex_);
  function_ = std::move(function);
}

HRESULT CWindowsWasapiDeviceVolumeCallback::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == UuidOf<IUnknown>() || iid == UuidOf<IAudioEndpointVolumeCallback>()) {
    *object = static_cast<IAudioEndpointVolumeCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CWindowsWasapiDeviceVolumeCallback::AddRef() { return ++count_; }

ULONG CWindowsWasapiDeviceVolumeCallback::Release() {
  const ULONG count = --count_;
  if (count == 0) delete this;
  return count;
}

HRESULT CWindowsWasapiDeviceVolumeCallback::OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) {
  std::lock_guard lock(mutex_);
  // A copy: the function may clear the member on this thread (its device going away inside the call).
  const Function function = function_;
  return function ? function(data) : S_OK;
}

}  // namespace Kestrune::Audio
