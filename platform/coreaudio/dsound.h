/*
 * Gives callers the capability structures, COM interfaces and entry points for looking at
 * DirectSound devices. The usual path is to enumerate for a GUID, create an object from it, set
 * dwSize in a capability structure and pass that to GetCaps.
 */
#pragma once

// DirectSound, as far as enumeration and device capabilities go. Declarations only.

#include "platform/com/unknown.h"

namespace Platform {

constexpr HRESULT DSERR_NODRIVER = MakeHResult(0x88780078);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;

// GetCaps fills in the size, the sample rate range and the primary buffer count, and sets the
// other fields to zero.
struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
// 24 fields of 4 bytes each. GetCaps compares dwSize with this size, so an added field would
// change what callers must pass.
static_assert(sizeof(DSCAPS) == 96);

struct DSCCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFormats;
  DWORD dwChannels;
};
static_assert(sizeof(DSCCAPS) == 16);

struct IDirectSound : IUnknown {
  static constexpr IID uuid{0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
};

struct IDirectSoundCapture : IUnknown {
  static constexpr IID uuid{0xB0210781, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
  virtual HRESULT GetCaps(DSCCAPS* caps) = 0;
};

using LPDSENUMCALLBACKW = BOOL (*)(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);

// The callback returns nonzero to go on and zero to stop.
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);
HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);
HRESULT DirectSoundCreate(LPCGUID device, IDirectSound** directSound, IUnknown* outer);
HRESULT DirectSoundCaptureCreate(LPCGUID device, IDirectSoundCapture** capture, IUnknown* outer);

}  // namespace Platform
