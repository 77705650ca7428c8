#pragma once

#include "platform/win32/types.h"

// The Windows Installer's product table, over the file-backed store of installerstore.h.

namespace Platform {

constexpr DWORD ERROR_UNKNOWN_PRODUCT = 1605;
constexpr DWORD ERROR_UNKNOWN_PROPERTY = 1608;
constexpr DWORD ERROR_BAD_CONFIGURATION = 1610;
constexpr DWORD kProductCodeLength = 38;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"

// The index-th installed product whose upgrade code is `upgradeCode`, into `productBuffer` (39 characters).
// ERROR_NO_MORE_ITEMS after the last; ERROR_INVALID_PARAMETER for a code that is not a braced GUID;
// ERROR_BAD_CONFIGURATION when the store is damaged.
UINT MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD reserved, DWORD productIndex, LPWSTR productBuffer);
// A property of an installed product ("VersionString", "InstallLocation", "ProductName", ...).
// `*valueLength` is in characters without the NUL: the buffer's room on entry, the value's length on
// return; a null `value` or too small a buffer gives the length (ERROR_MORE_DATA for the buffer).
// ERROR_UNKNOWN_PRODUCT, ERROR_UNKNOWN_PROPERTY, ERROR_INVALID_PARAMETER, ERROR_BAD_CONFIGURATION.
UINT MsiGetProductInfoW(LPCWSTR product, LPCWSTR property, LPWSTR value, LPDWORD valueLength);

}  // namespace Platform
