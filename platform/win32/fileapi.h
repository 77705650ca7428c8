#pragma once

#include "platform/win32/types.h"

namespace Platform {

// Linux has no short names, so the long form of an existing path is the path itself. A buffer too
// small gives the needed size with its NUL; success gives the length without it; a missing path 0
// with ERROR_FILE_NOT_FOUND.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);

}  // namespace Platform
