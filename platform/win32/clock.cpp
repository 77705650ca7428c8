/*
 * Serves the Win32 time functions from one counter in 100 ns units, which is either the steady
 * clock or a virtual value moved by hand. System time, tick counts and the performance counter all
 * derive from CClock, so they move together in virtual time. Switching modes and moving virtual
 * time happen under the dispatcher's lock and notify its waiters, while plain readings use atomics
 * without the lock. Sleep turns its duration into a deadline on this counter and waits on the
 * dispatcher until IsDue agrees.
 */
#include "platform/win32/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"

namespace Platform {
namespace {

constexpr ULONGLONG kUnixEpochInFileTime = 116444736000000000ULL;

struct VirtualState {
  std::atomic<bool> enabled{false};
  std::atomic<LONGLONG> counter{0};
  // Time-outs at or before the horizon are due; it trails the counter while the hardware serves an instant.
  std::atomic<LONGLONG> horizon{0};
  // System time minus counter, fixed when virtual time starts.
  std::atomic<LONGLONG> systemOffset{0};
  std::atomic<LONGLONG> frequency{kPerformanceFrequency};
};

// A function-local static is built on first use, so the clock also works when another static's
// initialiser calls it.
VirtualState& Virtual() {
  static VirtualState state;
  return state;
}

LONGLONG RealCounter() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

ULONGLONG RealSystem() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return UnixTimeToFileTimeUnits(ns / 1000000000, ns % 1000000000);
}

void ToSystemTime(const std::tm& tm, ULONGLONG fileTime, SYSTEMTIME* out) {
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  // std::tm has no fraction of a second, so the milliseconds come from the FILETIME: a remainder
  // of 1,234,567 units within the second gives 123.
  out->wMilliseconds = static_cast<WORD>((fileTime / 10000) % 1000);
}

// Drops the fraction of the second. The subtraction is unsigned, so the time must not lie before
// 1970.
std::time_t ToUnixSeconds(ULONGLONG fileTime) {
  return static_cast<std::time_t>((fileTime - kUnixEpochInFileTime) / 10000000);
}

}  // namespace

ULONGLONG UnixTimeToFileTimeUnits(int64_t seconds, int64_t nanoseconds) {
  // Seconds before 1970 work as well, because the unsigned arithmetic wraps round: -1 gives the
  // epoch less 10,000,000 units. Nanoseconds below a full 100 are cut off.
  return kUnixEpochInFileTime + static_cast<ULONGLONG>(seconds) * 10000000ULL +
         static_cast<ULONGLONG>(nanoseconds / 100);
}

LONGLONG CClock::Now() {
  auto& v = Virtual();
  return v.enabled ? v.counter.load() : RealCounter();
}

ULONGLONG CClock::SystemNow() {
  auto& v = Virtual();
  if (!v.enabled) return RealSystem();
  return static_cast<ULONGLONG>(v.counter.load() + v.systemOffset.load());
}

void CClock::EnableVirtualTime(std::optional<LONGLONG> start) {
  std::lock_guard lock(CDispatcher::Mutex());
  auto& v = Virtual();
  // When virtual time is already on, the call changes nothing, and a given `start` is ignored.
  if (v.enabled) return;
  const LONGLONG counter = start ? *start : RealCounter();
  v.counter = counter;
  v.horizon = counter;
  // Keeps system time continuous across the switch: counter plus offset gives the real system time
  // of this moment, whatever `start` was.
  v.systemOffset = static_cast<LONGLONG>(RealSystem()) - counter;
  // Set last, because Now() and SystemNow() take no lock: once they see the flag, the counter and
  // the offset are in place.
  v.enabled = true;
  // IsDue now consults another clock, so waiters have to check their deadlines again.
  CDispatcher::NotifyAll();
}

void CClock::DisableVirtualTime() {
  std::lock_guard lock(CDispatcher::Mutex());
  Virtual().enabled = false;
  CDispatcher::NotifyAll();
}

bool CClock::IsVirtual() { return Virtual().enabled; }

void CClock::Advance(LONGLONG hundredNanoseconds) {
  std::lock_guard lock(CDispatcher::Mutex());
  auto& v = Virtual();
  // Zero and negative steps are dropped, so virtual time never runs backwards here.
  if (!v.enabled || hundredNanoseconds <= 0) return;
  v.counter += hundredNanoseconds;
  // Counter and horizon move together, so every deadline up to the new time falls due in one step,
  // with no stop at those between.
  v.horizon = v.counter.load();
  CDispatcher::NotifyTimeWaiters();
}

bool CClock::IsDue(LONGLONG deadline) {
  auto& v = Virtual();
  // With the counter at 500 and the horizon at 400, a deadline of 450 is not yet due, although
  // Now() has passed it.
  return v.enabled ? deadline <= v.horizon.load() : RealCounter() >= deadline;
}

// Takes no lock itself; the caller holds the dispatcher's. Calling first without and then with
// `expire` leaves a gap in which Now() already shows the new instant but its time-outs have not
// fallen due.
void CClock::SetVirtualLocked(LONGLONG counter, bool expire) {
  auto& v = Virtual();
  if (!v.enabled) return;
  if (counter > v.counter) v.counter = counter;
  if (!expire) return;  // no time-out falls due before the horizon moves
  // Follows the counter rather than the argument, which may be lower than the time already
  // reached.
  v.horizon = v.counter.load();
  CDispatcher::NotifyTimeWaiters();
}

LONGLONG CClock::HorizonLocked() { return Virtual().horizon; }

void CClock::SetPerformanceFrequency(LONGLONG frequency) {
  Virtual().frequency = frequency > 0 ? frequency : kPerformanceFrequency;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  const LONGLONG frequency = Virtual().frequency;
  const LONGLONG now = CClock::Now();
  // The product needs 128 bits: at 3,579,545 Hz, 64 bits would overflow once the counter stands at
  // about three days. One second, 10,000,000 units, gives a count of 3,579,545.
  count->QuadPart = frequency == kPerformanceFrequency
                        ? now
                        : static_cast<LONGLONG>(static_cast<__int128>(now) * frequency / kPerformanceFrequency);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = Virtual().frequency;
  return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  const ULONGLONG now = CClock::SystemNow();
  time->dwLowDateTime = static_cast<DWORD>(now);
  time->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

void GetSystemTime(SYSTEMTIME* time) {
  const ULONGLONG now = CClock::SystemNow();
  const std::time_t seconds = ToUnixSeconds(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  ToSystemTime(tm, now, time);
}

void GetLocalTime(SYSTEMTIME* time) {
  const ULONGLONG now = CClock::SystemNow();
  const std::time_t seconds = ToUnixSeconds(now);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  ToSystemTime(tm, now, time);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const ULONGLONG value = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (value >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both sides are divided first and subtracted as signed numbers, so dates before 1970 give
  // negative seconds: a FILETIME of 0 becomes -11,644,473,600, the start of 1601. The epoch is a
  // whole number of seconds, so nothing is lost.
  const auto seconds = static_cast<std::time_t>(static_cast<LONGLONG>(value / 10000000) -
                                                static_cast<LONGLONG>(kUnixEpochInFileTime / 10000000));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  ToSystemTime(tm, value, systemTime);
  return TRUE;
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(CClock::Now() / 10000); }

// Keeps the low 32 bits, so the count starts again from 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
  // Only gives up the time slice; virtual time does not move and the dispatcher's lock is not
  // taken.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock lock(CDispatcher::Mutex());
  if (milliseconds == INFINITE) {
    while (!CLayerThread::CurrentTerminated()) CDispatcher::WaitUntil(lock, std::nullopt, "Sleep");
    return;
  }
  // Read under the lock, so Advance cannot slip in between this reading and the wait. Sleep(5) at
  // counter 1,000,000 sets the deadline 1,050,000.
  const LONGLONG deadline = CClock::Now() + static_cast<LONGLONG>(milliseconds) * 10000;
  // A wait may end before the deadline, so each return checks the time again. Termination of the
  // thread ends the sleep early.
  while (!CClock::IsDue(deadline) && !CLayerThread::CurrentTerminated())
    CDispatcher::WaitUntil(lock, deadline, "Sleep");
}

}  // namespace Platform
