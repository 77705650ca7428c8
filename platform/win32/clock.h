#pragma once

#include "platform/win32/types.h"

namespace Platform {

// The process's one clock. Real time by default; tests switch to virtual time and move it on by hand.
// Every wait with a time-out and every Sleep follows it.
class CClock {
 public:
  // Performance counter, in 100 ns units.
  static LONGLONG Now();
  // System time in FILETIME units (100 ns since 1601-01-01 UTC).
  static ULONGLONG SystemNow();

  // Freezes the clock at its present reading; from now on only Advance moves it.
  static void EnableVirtualTime();
  static void DisableVirtualTime();
  static bool IsVirtual();
  // Moves virtual time on and wakes every waiter whose time-out has come. Ignored on real time.
  static void Advance(LONGLONG hundredNanoseconds);
  static void AdvanceMilliseconds(ULONGLONG milliseconds) { Advance(static_cast<LONGLONG>(milliseconds) * 10000); }
};

constexpr LONGLONG kPerformanceFrequency = 10000000;  // 100 ns units

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetSystemTimeAsFileTime(FILETIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);
ULONGLONG GetTickCount64();
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// FILETIME units from and to seconds since 1970 (Unix time) plus nanoseconds.
ULONGLONG UnixTimeToFileTimeUnits(int64_t seconds, int64_t nanoseconds);

}  // namespace Platform
