#include "platform/win32/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

class VirtualTime : public ::testing::Test {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(); }
  void TearDown() override { CClock::DisableVirtualTime(); }

  // Advances virtual time in steps until `done` or a real-time limit, for waits on other threads.
  static void AdvanceUntil(const std::atomic<bool>& done, LONGLONG stepMs) {
    for (int i = 0; i < 10000 && !done; ++i) {
      CClock::AdvanceMilliseconds(stepMs);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

TEST_F(VirtualTime, CountersStandStillUntilAdvanced) {
  LARGE_INTEGER frequency, a, b;
  QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(frequency.QuadPart, 10000000);
  QueryPerformanceCounter(&a);
  const ULONGLONG ticks = GetTickCount64();
  FILETIME fa, fb;
  GetSystemTimeAsFileTime(&fa);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QueryPerformanceCounter(&b);
  EXPECT_EQ(a.QuadPart, b.QuadPart);
  CClock::Advance(1234567);
  QueryPerformanceCounter(&b);
  GetSystemTimeAsFileTime(&fb);
  EXPECT_EQ(b.QuadPart - a.QuadPart, 1234567);
  const ULONGLONG ticksAfter = GetTickCount64();
  EXPECT_GE(ticksAfter - ticks, 123u);
  EXPECT_LE(ticksAfter - ticks, 124u);
  CClock::AdvanceMilliseconds(500);
  EXPECT_EQ(GetTickCount64() - ticksAfter, 500u);
  const auto toValue = [](FILETIME f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  EXPECT_EQ(toValue(fb) - toValue(fa), 1234567u);
  CClock::Advance(-5);  // time never runs backwards
  QueryPerformanceCounter(&a);
  EXPECT_EQ(a.QuadPart - b.QuadPart, 500 * 10000);
}

TEST_F(VirtualTime, LongTimeOutPassesInstantlyWhenAdvanced) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> done{false};
  DWORD result = 0;
  std::thread waiter([&] {
    result = WaitForSingleObject(event, 180000);  // three minutes of virtual time
    done = true;
  });
  AdvanceUntil(done, 1000);
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(VirtualTime, SleepReturnsOnlyOnceItsTimeHasPassed) {
  std::atomic<bool> done{false};
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  LARGE_INTEGER woke{};
  std::atomic<bool> started{false};
  std::thread sleeper([&] {
    started = true;
    Sleep(5000);
    QueryPerformanceCounter(&woke);
    done = true;
  });
  while (!started) std::this_thread::yield();
  CClock::AdvanceMilliseconds(4999);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done);
  AdvanceUntil(done, 10);
  sleeper.join();
  EXPECT_GE(woke.QuadPart - start.QuadPart, 5000 * 10000);
}

TEST(Clock, RealTimeAdvancesAndLocalTimeIsSane) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  Sleep(10);
  QueryPerformanceCounter(&b);
  EXPECT_GE(b.QuadPart - a.QuadPart, 10 * 10000);
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_GE(utc.wYear, 2024);
  EXPECT_GE(utc.wMonth, 1);
  EXPECT_LE(utc.wMonth, 12);
  EXPECT_LE(local.wHour, 23);
  EXPECT_LT(utc.wMilliseconds, 1000);
}

}  // namespace
}  // namespace Platform

namespace Platform {
namespace {

TEST(FileTimes, ConvertToUtcCalendarFields) {
  struct Case {
    ULONGLONG value;
    WORD year, month, day, hour, minute, second;
  };
  for (const Case& c : {Case{UnixTimeToFileTimeUnits(1589414400, 0), 2020, 5, 14, 0, 0, 0},
                        Case{UnixTimeToFileTimeUnits(951782399, 0), 2000, 2, 28, 23, 59, 59},
                        Case{0, 1601, 1, 1, 0, 0, 0}}) {
    const FILETIME fileTime{static_cast<DWORD>(c.value), static_cast<DWORD>(c.value >> 32)};
    SYSTEMTIME time{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &time));
    EXPECT_EQ(time.wYear, c.year);
    EXPECT_EQ(time.wMonth, c.month);
    EXPECT_EQ(time.wDay, c.day);
    EXPECT_EQ(time.wHour, c.hour);
    EXPECT_EQ(time.wMinute, c.minute);
    EXPECT_EQ(time.wSecond, c.second);
  }
  const FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME time{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &time));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace Platform
