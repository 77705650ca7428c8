#pragma once

#include <optional>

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

  // Freezes the clock at its present reading, or at `start` when given; from now on only Advance (or
  // CQuiescence::Advance, which steps through the deadlines) moves it.
  static void EnableVirtualTime(std::optional<LONGLONG> start = std::nullopt);
  static void DisableVirtualTime();
  static bool IsVirtual();
  // Moves virtual time on at once and wakes every waiter whose time-out has come. Ignored on real time.
  static void Advance(LONGLONG hundredNanoseconds);
  static void AdvanceMilliseconds(ULONGLONG milliseconds) { Advance(static_cast<LONGLONG>(milliseconds) * 10000); }

  // Whether a time-out at `deadline` has come. In virtual time a time-out falls due only once the
  // simulated hardware has served the same instant (CQuiescence::Advance), so it can lag Now().
  static bool IsDue(LONGLONG deadline);

  // Under the dispatcher's lock, virtual time only: the counter moves to `counter` (never back); with
  // `expire`, the time-outs up to it fall due as well. Used by the stepping of CQuiescence.
  static void SetVirtualLocked(LONGLONG counter, bool expire);
  static LONGLONG HorizonLocked();

  // The performance counter's frequency (10,000,000 by default, so that a count is 100 ns). Tests set
  // others, such as 3,579,545; 0 restores the default.
  static void SetPerformanceFrequency(LONGLONG frequency);
};

constexpr LONGLONG kPerformanceFrequency = 10000000;  // the default: 100 ns units

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetSystemTimeAsFileTime(FILETIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);
// UTC calendar fields of a FILETIME; FALSE with ERROR_INVALID_PARAMETER from 2^63 on.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
ULONGLONG GetTickCount64();
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// FILETIME units from and to seconds since 1970 (Unix time) plus nanoseconds.
ULONGLONG UnixTimeToFileTimeUnits(int64_t seconds, int64_t nanoseconds);

}  // namespace Platform
