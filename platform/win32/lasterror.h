#pragma once

#include "platform/win32/types.h"

namespace Platform {

// The calling thread's last error code.
DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace Platform
