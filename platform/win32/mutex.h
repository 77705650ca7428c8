#pragma once

#include "platform/win32/kernelobject.h"

namespace Platform {

// Mutexes, recursive for the owning thread and abandoned (WAIT_ABANDONED_0) when the owning thread
// ends without releasing them. A named mutex is one object for every process of the user: its state
// is a robust lock in a shared file under the session folder, and it exists while some process has a
// handle to it. A name that exists gives its handle with ERROR_ALREADY_EXISTS and ignores
// `initialOwner`. Errors: ERROR_FILENAME_EXCED_RANGE for a name too long, ERROR_ACCESS_DENIED when the
// session folder is unusable. A mutex whose handle is closed while a thread still owns it stays owned
// until that thread releases it or ends.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

}  // namespace Platform
