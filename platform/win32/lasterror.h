#pragma once

#include "platform/win32/types.h"

namespace Platform {

// The calling thread's last error code.
DWORD GetLastError();
void SetLastError(DWORD error);

// Sets the last error and gives the call's failure result: `return Fail<HANDLE>(ERROR_..., nullptr);`.
template <class T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

}  // namespace Platform
