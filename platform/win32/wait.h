#pragma once

#include "platform/win32/types.h"

namespace Platform {

// Waits on waitable kernel objects (events, threads, mutexes, processes). Time-outs follow CClock.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// waitAll FALSE: WAIT_OBJECT_0 + i of the lowest signalled index (WAIT_ABANDONED_0 + i for an abandoned
// mutex); TRUE: WAIT_OBJECT_0 once all are signalled at the same time. WAIT_TIMEOUT, or WAIT_FAILED
// with the last error set (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER; ERROR_NOT_SUPPORTED for a
// wait-all that includes an object of another process, such as a named mutex).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

}  // namespace Platform
