#include "core/audio/windowswasapidevicesessionevents.h"

#include <new>

#include "platform/com/combase.h"

namespace Kestrune::Audio {

using namespace Platform;

HRESULT CWindowsWasapiDeviceSessionEvents::Create(CWindowsWasapiDeviceSessionEvents** events) {
  if (!events) return E_POINTER;
  *events = new (std::nothrow) CWindowsWasapiDeviceSessionEvents;
  return *events ? S_OK : E_OUTOFMEMORY;
}

CWindowsWasapiDeviceSessionEvents::CWindowsWasapiDeviceSessionEvents() { LockModule(); }

CWindowsWasapiDeviceSessionEvents::~CWindowsWasapiDeviceSessionEvents() { UnlockModule(); }

void CWindowsWasapiDeviceSessionEvents::SetListener(IAudioDeviceSessionEventListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

HRESULT CWindowsWasapiDeviceSessionEvents::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == UuidOf<IUnknown>() || iid == UuidOf<IAudioSessionEvents>()) {
    *object = static_cast<IAudioSessionEvents*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CWindowsWasapiDeviceSessionEvents::AddRef() { return ++count_; }

ULONG CWindowsWasapiDeviceSessionEvents::Release() {
  const ULONG count = --count_;
  if (count == 0) delete this;
  return count;
}

HRESULT CWindowsWasapiDeviceSessionEvents::OnSessionDisconnected(AudioSessionDisconnectReason reason) {
  std::lock_guard lock(mutex_);
  if (!listener_) return S_OK;
  if (reason == DisconnectReasonFormatChanged)
    listener_->OnSessionFormatChanged(nullptr);
  else if (reason == DisconnectReasonExclusiveModeOverride)
    listener_->OnSessionAccessLimitation(AudioDeviceSessionExclusiveAccessByAnotherProcess);
  return S_OK;
}

}  // namespace Kestrune::Audio
