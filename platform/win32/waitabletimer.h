#pragma once

#include "platform/win32/types.h"

namespace Platform {

// Waitable timers on the platform clock, so that virtual time drives them. Unnamed only; completion
// routines are not supported (ERROR_NOT_SUPPORTED).
HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCWSTR name);
// A negative due time is relative, in 100 ns units; a positive one is a system time (FILETIME units).
// `period` in milliseconds, 0 for a one-shot timer. Arming resets the timer's signalled state.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, void* completionRoutine,
                      LPVOID completionArgument, BOOL resume);
// Disarms the timer; its signalled state stays as it is.
BOOL CancelWaitableTimer(HANDLE timer);

}  // namespace Platform
