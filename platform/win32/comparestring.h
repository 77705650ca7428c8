#pragma once

#include "platform/win32/types.h"

namespace Platform {

using LCID = DWORD;
constexpr LCID LOCALE_EN_US = 1033;
constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Compares by code point, folding case with NORM_IGNORECASE (the simple case mapping of the C library).
// A length of -1 means up to the terminating NUL. 0 with ERROR_INVALID_PARAMETER for a null text or a length
// below -1; ERROR_INVALID_FLAGS for other flags.
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength);

}  // namespace Platform
