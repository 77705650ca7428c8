#pragma once

#include "platform/win32/types.h"

namespace Platform {

DWORD GetCurrentProcessId();
// The executable's full path (a null module means the executable). A buffer too small gets the
// truncated, NUL-terminated path; the result is then `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The executable's module handle for a null name; other modules come with the library loader (null,
// ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleW(LPCWSTR moduleName);

}  // namespace Platform
