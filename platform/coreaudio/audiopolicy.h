/*
 * Declares the callbacks through which an audio session reports changes, and the control through
 * which a listener is added and removed. A caller implements IAudioSessionEvents and registers it
 * on an IAudioSessionControl, which IAudioClient::GetService can supply.
 */
#pragma once

// Audio sessions and their events. Declarations only.

#include "platform/com/unknown.h"

namespace Platform {

enum AudioSessionDisconnectReason {
  DisconnectReasonDeviceRemoval = 0,
  DisconnectReasonServerShutdown = 1,
  DisconnectReasonFormatChanged = 2,
  DisconnectReasonSessionLogoff = 3,
  DisconnectReasonSessionDisconnected = 4,
  DisconnectReasonExclusiveModeOverride = 5,
};

enum AudioSessionState { AudioSessionStateInactive = 0, AudioSessionStateActive = 1, AudioSessionStateExpired = 2 };

struct IAudioSessionEvents : IUnknown {
  static constexpr IID uuid{0x24918ACC, 0x64B3, 0x37C1, {0x8C, 0xA9, 0x74, 0xA6, 0x6E, 0x99, 0x57, 0xA8}};
  virtual HRESULT OnDisplayNameChanged(LPCWSTR name, LPCGUID context) = 0;
  virtual HRESULT OnIconPathChanged(LPCWSTR path, LPCGUID context) = 0;
  // The context is the GUID given by whoever made the change, which lets a listener recognise its
  // own changes.
  virtual HRESULT OnSimpleVolumeChanged(float volume, BOOL mute, LPCGUID context) = 0;
  virtual HRESULT OnChannelVolumeChanged(DWORD count, float* volumes, DWORD changed, LPCGUID context) = 0;
  virtual HRESULT OnGroupingParamChanged(LPCGUID grouping, LPCGUID context) = 0;
  // The state is an AudioSessionState value passed as a plain int.
  virtual HRESULT OnStateChanged(int state) = 0;
  virtual HRESULT OnSessionDisconnected(AudioSessionDisconnectReason reason) = 0;
};

struct IAudioSessionControl : IUnknown {
  static constexpr IID uuid{0xF4B1A599, 0x7266, 0x4319, {0xA8, 0xCA, 0xE7, 0x0A, 0xCB, 0x11, 0xE8, 0xCD}};
  virtual HRESULT RegisterAudioSessionNotification(IAudioSessionEvents* events) = 0;
  // Takes the same pointer that was registered.
  virtual HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents* events) = 0;
};

}  // namespace Platform
