/*
 * Formats property keys as text and empties property values, freeing the task memory that four of
 * the types own.
 */
#include "platform/com/propvariant.h"

#include <cstring>

#include "platform/com/cotaskmem.h"

namespace Platform {

std::wstring PropertyKeyText(REFPROPERTYKEY key) { return GuidText(key.fmtid) + L"," + std::to_wstring(key.pid); }

void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof *value); }

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (!value) return E_INVALIDARG;
  switch (value->vt) {
    case VT_LPSTR:
      CoTaskMemFree(value->pszVal);
      break;
    case VT_LPWSTR:
      CoTaskMemFree(value->pwszVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(value->puuid);
      break;
    case VT_BLOB:
      CoTaskMemFree(value->blob.pBlobData);
      break;
    default:
      break;
  }
  // Zeroing sets the type to VT_EMPTY and drops the freed pointer, so clearing the value again
  // frees nothing.
  PropVariantInit(value);
  return S_OK;
}

}  // namespace Platform
