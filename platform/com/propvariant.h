#pragma once

#include <cstddef>
#include <string>

#include "platform/com/guid.h"
#include "platform/win32/types.h"

namespace Platform {

// A property's identity: a format id and a property id (20 bytes).
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;

  friend bool operator==(const PROPERTYKEY&, const PROPERTYKEY&) = default;
  friend auto operator<=>(const PROPERTYKEY&, const PROPERTYKEY&) = default;
};
static_assert(sizeof(PROPERTYKEY) == 20);
using REFPROPERTYKEY = const PROPERTYKEY&;

// "{fmtid},pid", the form journals and fault targets use.
std::wstring PropertyKeyText(REFPROPERTYKEY key);

using VARTYPE = uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;
constexpr VARTYPE VT_FILETIME = 64;
constexpr VARTYPE VT_BLOB = 65;
constexpr VARTYPE VT_CLSID = 72;

struct BLOB {
  ULONG cbSize;
  BYTE* pBlobData;
};

// A typed property value. Strings, blobs and CLSIDs it holds are CoTaskMem blocks, freed by PropVariantClear.
struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    ULONGLONG uhVal;
    BYTE bVal;
    int16_t boolVal;  // VARIANT_TRUE is -1
    LPSTR pszVal;
    LPWSTR pwszVal;
    CLSID* puuid;
    FILETIME filetime;
    BLOB blob;
  };
};
static_assert(sizeof(PROPVARIANT) == 24);
static_assert(offsetof(PROPVARIANT, blob) == 8);

void PropVariantInit(PROPVARIANT* value);
// Frees what the value holds and empties it. S_OK, or E_INVALIDARG for a null pointer.
HRESULT PropVariantClear(PROPVARIANT* value);

}  // namespace Platform
