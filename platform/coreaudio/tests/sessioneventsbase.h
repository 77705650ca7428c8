#pragma once

// Session events for the tests: every event answers S_OK and does nothing; a test overrides the disconnect.
#include <string>
#include <utility>

#include "platform/com/comobject.h"
#include "platform/coreaudio/audiopolicy.h"

namespace Platform::Sim::Testing {

struct SessionEventsBase : ComObject<IAudioSessionEvents> {
  explicit SessionEventsBase(std::string kind) : ComObject(std::move(kind), "") {}
  HRESULT OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
  HRESULT OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override { return S_OK; }
  HRESULT OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
  HRESULT OnStateChanged(int) override { return S_OK; }
  HRESULT OnSessionDisconnected(AudioSessionDisconnectReason) override { return S_OK; }
};

}  // namespace Platform::Sim::Testing
