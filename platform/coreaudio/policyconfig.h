#pragma once

// The undocumented policy-configuration object: the default endpoint per role and the device format.
// Slots 6 and 13 are the only ones the system calls; the others answer E_NOTIMPL. Declarations only.

#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/coreaudio/waveformatextensible.h"

namespace Platform {

inline constexpr CLSID CLSID_PolicyConfig{0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};

struct IPolicyConfig : IUnknown {
  static constexpr IID uuid{0xF8679F50, 0x850A, 0x41CF, {0x9C, 0x72, 0x43, 0x0F, 0x29, 0x02, 0x90, 0xC8}};
  virtual HRESULT Unused3() = 0;
  virtual HRESULT Unused4() = 0;
  virtual HRESULT Unused5() = 0;
  // Slot 6.
  virtual HRESULT SetDeviceFormat(LPCWSTR id, WAVEFORMATEX* endpointFormat, WAVEFORMATEX* mixFormat) = 0;
  virtual HRESULT Unused7() = 0;
  virtual HRESULT Unused8() = 0;
  virtual HRESULT Unused9() = 0;
  virtual HRESULT Unused10() = 0;
  virtual HRESULT Unused11() = 0;
  virtual HRESULT Unused12() = 0;
  // Slot 13.
  virtual HRESULT SetDefaultEndpoint(LPCWSTR id, ERole role) = 0;
};

}  // namespace Platform
