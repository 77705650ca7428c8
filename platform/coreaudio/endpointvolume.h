/*
 * Declares volume control, its change callback and peak metering as COM-style interfaces; a client
 * registers a callback with the volume interface and receives changes as notification records.
 */
#pragma once

// Endpoint volume and the peak meter. Declarations only.

#include "platform/com/unknown.h"

namespace Platform {

// Variable length: the array's declared size of 1 is only a placeholder, so sizeof is too small
// beyond one channel. The values start at byte 28, so six channels need 28 + 6 * 4 = 52 bytes.
struct AUDIO_VOLUME_NOTIFICATION_DATA {
  GUID guidEventContext;
  BOOL bMuted;
  float fMasterVolume;
  UINT nChannels;
  float afChannelVolumes[1];  // nChannels values
};
using PAUDIO_VOLUME_NOTIFICATION_DATA = AUDIO_VOLUME_NOTIFICATION_DATA*;

struct IAudioEndpointVolumeCallback : IUnknown {
  static constexpr IID uuid{0x657804FA, 0xD6AD, 0x4496, {0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F, 0x89}};
  virtual HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) = 0;
};

// The context passed to a setter comes back as guidEventContext, which lets a client tell its own
// changes from others. The declaration order fixes the virtual slots, so implementation and
// callers must be built from the same order.
struct IAudioEndpointVolume : IUnknown {
  static constexpr IID uuid{0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
  virtual HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) = 0;
  virtual HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) = 0;
  virtual HRESULT SetMasterVolumeLevel(float levelDb, LPCGUID context) = 0;
  virtual HRESULT SetMasterVolumeLevelScalar(float level, LPCGUID context) = 0;
  virtual HRESULT GetMasterVolumeLevel(float* levelDb) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
  virtual HRESULT SetChannelVolumeLevel(UINT channel, float levelDb, LPCGUID context) = 0;
  virtual HRESULT SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) = 0;
  virtual HRESULT GetChannelVolumeLevel(UINT channel, float* levelDb) = 0;
  virtual HRESULT GetChannelVolumeLevelScalar(UINT channel, float* level) = 0;
  virtual HRESULT SetMute(BOOL mute, LPCGUID context) = 0;
  virtual HRESULT GetMute(BOOL* mute) = 0;
  virtual HRESULT GetVolumeRange(float* minDb, float* maxDb, float* stepDb) = 0;
  virtual HRESULT GetChannelCount(UINT* count) = 0;
};

struct IAudioMeterInformation : IUnknown {
  static constexpr IID uuid{0xC02216F6, 0x8C67, 0x4B5B, {0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64}};
  virtual HRESULT GetPeakValue(float* peak) = 0;
  virtual HRESULT GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
};

}  // namespace Platform
