#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/cotaskmem.h"
#include "platform/win32/types.h"

namespace Platform {

// A globally unique identifier in its in-memory layout (16 bytes).
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID&, const GUID&) = default;
  friend auto operator<=>(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;
using LPCGUID = const GUID*;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{};

// Writes the braced upper-case text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with its terminating zero
// and returns the number of characters written, terminator included (39); returns 0 and writes nothing when
// `size` is below 39.
int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size);

// The braced upper-case text form.
std::wstring GuidText(REFGUID guid);
// Reads the braced text form (either case, braces required); nothing for anything else.
std::optional<GUID> GuidFromText(std::wstring_view text);

// The braced text of a GUID in a CoTaskMem string (freed with CoTaskMemFree). E_INVALIDARG for a null `text`.
HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text);
// NOERROR, or CO_E_CLASSSTRING for text that is not a braced GUID.
HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid);
// S_OK, or E_INVALIDARG for text that is not a braced GUID or a null `iid`.
HRESULT IIDFromString(LPCWSTR text, GUID* iid);
// A new random (version 4) GUID from the kernel's generator, or from the seeded sequence of
// Sim::SeedGuids. E_INVALIDARG for a null `guid`; E_FAIL when no random bytes can be had; the injected code
// when made to fail through CFailureInjection ("CoCreateGuid").
HRESULT CoCreateGuid(GUID* guid);

namespace Sim {
// From now on CoCreateGuid gives the same sequence for the same seed (repeatable journals).
void SeedGuids(uint64_t seed);
}  // namespace Sim

}  // namespace Platform
