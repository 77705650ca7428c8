/*
 * Gives tests a base for session event sinks, so they need to override just the callbacks they
 * observe, and a one-call way to obtain the device enumerator through COM.
 */
#pragma once

// What the endpoint tests share: session events that answer S_OK and do nothing (a test overrides the
// disconnect), and the machine's device enumerator.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/com/combase.h"
#include "platform/com/comobject.h"
#include "platform/coreaudio/audiopolicy.h"
#include "platform/coreaudio/mmdeviceapi.h"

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

// Creates the enumerator through CoCreateInstance, so a machine has to be in place first. A
// failure is recorded without ending the test, since a function with a return value cannot use
// ASSERT, and the result is then null.
inline CComPtr<IMMDeviceEnumerator> Enumerator() {
  CComPtr<IMMDeviceEnumerator> enumerator;
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, UuidOf<IMMDeviceEnumerator>(),
                             reinterpret_cast<void**>(&enumerator)),
            S_OK);
  return enumerator;
}

}  // namespace Platform::Sim::Testing
