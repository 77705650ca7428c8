#include "platform/win32/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/win32/kernelobject.h"

namespace Platform {
namespace {

constexpr ULONGLONG kUnixEpochInFileTime = 116444736000000000ULL;

struct VirtualState {
  std::atomic<bool> enabled{false};
  std::atomic<LONGLONG> counter{0};
  // System time minus counter, fixed when virtual time starts.
  std::atomic<LONGLONG> systemOffset{0};
};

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
  out->wMilliseconds = static_cast<WORD>((fileTime / 10000) % 1000);
}

std::time_t ToUnixSeconds(ULONGLONG fileTime) {
  return static_cast<std::time_t>((fileTime - kUnixEpochInFileTime) / 10000000);
}

}  // namespace

ULONGLONG UnixTimeToFileTimeUnits(int64_t seconds, int64_t nanoseconds) {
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

void CClock::EnableVirtualTime() {
  std::lock_guard lock(CDispatcher::Mutex());
  auto& v = Virtual();
  if (v.enabled) return;
  const LONGLONG counter = RealCounter();
  v.counter = counter;
  v.systemOffset = static_cast<LONGLONG>(RealSystem()) - counter;
  v.enabled = true;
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
  if (!v.enabled || hundredNanoseconds <= 0) return;
  v.counter += hundredNanoseconds;
  CDispatcher::NotifyAll();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  count->QuadPart = CClock::Now();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kPerformanceFrequency;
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

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(CClock::Now() / 10000); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock lock(CDispatcher::Mutex());
  if (milliseconds == INFINITE) {
    for (;;) CDispatcher::WaitUntil(lock, std::nullopt);
  }
  const LONGLONG deadline = CClock::Now() + static_cast<LONGLONG>(milliseconds) * 10000;
  while (CClock::Now() < deadline) CDispatcher::WaitUntil(lock, deadline);
}

}  // namespace Platform
