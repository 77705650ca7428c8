#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace Platform {

// A globally unique identifier in its in-memory layout (16 bytes).
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL{};

// Writes the braced upper-case text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with its terminating zero
// and returns the number of characters written, terminator included (39); returns 0 and writes nothing when
// `size` is below 39.
int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size);

// A new random (version 4) GUID from the kernel's generator. E_INVALIDARG for a null `guid`; E_FAIL when no
// random bytes can be had; the injected code when made to fail through CFailureInjection ("CoCreateGuid").
HRESULT CoCreateGuid(GUID* guid);
// The braced text of StringFromGUID2 in a new buffer that the caller frees with CoTaskMemFree.
HRESULT StringFromCLSID(REFGUID clsid, wchar_t** text);
// Frees a buffer handed out by this layer; null does nothing.
void CoTaskMemFree(void* memory);

}  // namespace Platform
