#pragma once

#include "platform/win32/types.h"

namespace Platform {

using BOOLEAN = unsigned char;
using PHANDLE = HANDLE*;
using WAITORTIMERCALLBACK = void (*)(LPVOID parameter, BOOLEAN timerOrWaitFired);

constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
constexpr DWORD ERROR_IO_PENDING = 997;

// Timer queues on the platform clock: due times and periods follow CClock, so virtual time drives them.
// Each queue runs its callbacks one after another on a worker thread of its own; a null queue handle
// means the process's default queue.
HANDLE CreateTimerQueue();
// Due time and period in milliseconds; period 0 makes a one-shot timer. A one-shot timer that has fired
// stays valid until deleted.
BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, LPVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags);
// completionEvent INVALID_HANDLE_VALUE waits for a running callback, null does not wait, an event is set
// once no callback runs any more. Called from the timer's own callback it cannot wait: the timer is
// deleted and the call fails with ERROR_IO_PENDING, as a non-waiting deletion of a running timer does.
BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent);
// Cancels every timer and ends the queue; INVALID_HANDLE_VALUE waits for a running callback unless the
// caller is that callback (the queue then ends once it returns).
BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent);

}  // namespace Platform
