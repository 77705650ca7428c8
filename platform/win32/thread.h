#pragma once

#include <string>

#include "platform/win32/kernelobject.h"

namespace Platform {

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD THREAD_SET_LIMITED_INFORMATION = 0x0400;
constexpr DWORD THREAD_QUERY_LIMITED_INFORMATION = 0x0800;
constexpr DWORD THREAD_ALL_ACCESS = 0x001FFFFF;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Creates a real thread. With CREATE_SUSPENDED it waits before its routine until ResumeThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The previous suspend count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// The priority is kept and reported back; Linux scheduling is left as it is (changing it needs privileges).
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Ends the thread as far as everyone else can tell: its handle is signalled with `exitCode` and
// quiescence no longer counts it. The OS thread is not killed; every wait it makes from then on fails at
// once (WAIT_FAILED, ERROR_INVALID_HANDLE) and its Sleep returns at once.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Opens a new handle to a thread created by CreateThread.
HANDLE OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
// Names the thread; the system name (what debuggers and /proc show) keeps the first 15 bytes in UTF-8.
HRESULT SetThreadDescription(HANDLE thread, LPCWSTR description);
// The full description as last set, or an empty text.
std::wstring GetThreadDescriptionText(HANDLE thread);

}  // namespace Platform
