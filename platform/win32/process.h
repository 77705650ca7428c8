#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace Platform {

DWORD GetCurrentProcessId();
// The executable's full path (a null module means the executable). A buffer too small gets the
// truncated, NUL-terminated path; the result is then `size` with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The executable's path as GetModuleFileNameW reports it from now on, as the simulated machine and tests give
// it (a host program's Windows path, say); none: the real one.
void SetExecutablePath(std::optional<std::wstring> path);
// The executable's module handle for a null name; other modules come with the library loader (null,
// ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleW(LPCWSTR moduleName);

}  // namespace Platform
