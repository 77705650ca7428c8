/*
 * Checks a waitable timer against a virtual clock that the tests move by hand, so signals are
 * pinned to exact milliseconds. The fixture turns virtual time on before it creates the auto-reset
 * timer and off after closing it. Tests arm the timer, advance the clock and then poll, and each
 * successful poll consumes the signal it sees.
 */
#include "platform/win32/waitabletimer.h"

#include <gtest/gtest.h>

#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

class WaitableTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    CClock::EnableVirtualTime();
    timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    ASSERT_NE(timer, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(CloseHandle(timer));
    CClock::DisableVirtualTime();
  }
  // A negative due time is relative and counts 100-nanosecond units, while period is in
  // milliseconds: -50000 with 5 signals after 5 ms, then every 5 ms.
  bool Arm(LONGLONG due, LONG period) {
    LARGE_INTEGER value{};
    value.QuadPart = due;
    return SetWaitableTimer(timer, &value, period, nullptr, nullptr, FALSE) != FALSE;
  }
  // Polls with a zero timeout; success resets the timer, so call order matters.
  bool Signalled() { return WaitForSingleObject(timer, 0) == WAIT_OBJECT_0; }
  HANDLE timer = nullptr;
};

TEST_F(WaitableTimers, PeriodicTimerSignalsOncePerPeriodInVirtualTime) {
  ASSERT_TRUE(Arm(-50000, 5));
  CQuiescence::AdvanceMilliseconds(4);
  EXPECT_FALSE(Signalled());
  CQuiescence::AdvanceMilliseconds(1);
  EXPECT_TRUE(Signalled());
  EXPECT_FALSE(Signalled()) << "auto-reset: one wait takes the signal";
  CQuiescence::AdvanceMilliseconds(5);
  EXPECT_TRUE(Signalled());
}

TEST_F(WaitableTimers, OneShotTimerSignalsOnce) {
  ASSERT_TRUE(Arm(-20000, 0));
  CQuiescence::AdvanceMilliseconds(2);
  EXPECT_TRUE(Signalled());
  CQuiescence::AdvanceMilliseconds(10);
  EXPECT_FALSE(Signalled());
}

TEST_F(WaitableTimers, CancelStopsFurtherSignalsAndRearmingResetsTheState) {
  ASSERT_TRUE(Arm(-10000, 1));
  CQuiescence::AdvanceMilliseconds(1);
  EXPECT_TRUE(Signalled());
  ASSERT_TRUE(CancelWaitableTimer(timer));
  CQuiescence::AdvanceMilliseconds(10);
  EXPECT_FALSE(Signalled());

  ASSERT_TRUE(Arm(-10000, 1));
  CQuiescence::AdvanceMilliseconds(1);
  // The signal due after 1 ms was deliberately not taken, so this arms over a pending one; the new
  // due time is 3 ms away.
  ASSERT_TRUE(Arm(-30000, 0));
  EXPECT_FALSE(Signalled()) << "arming again clears a pending signal";
  CQuiescence::AdvanceMilliseconds(3);
  EXPECT_TRUE(Signalled());
}

TEST_F(WaitableTimers, BadArgumentsAreRefused) {
  LARGE_INTEGER due{};
  due.QuadPart = -10000;
  struct Case {
    HANDLE handle;
    const LARGE_INTEGER* due;
    LONG period;
    void* routine;
    DWORD error;
  };
  int routine = 0;
  HANDLE notTimer = CreateWaitableTimerW(nullptr, FALSE, L"named");
  EXPECT_EQ(notTimer, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // Each case spoils one argument, so the expected error can only stem from that one.
  for (const Case& c : {Case{nullptr, &due, 0, nullptr, ERROR_INVALID_HANDLE},
                        Case{timer, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
                        Case{timer, &due, -1, nullptr, ERROR_INVALID_PARAMETER},
                        Case{timer, &due, 0, &routine, ERROR_NOT_SUPPORTED}}) {
    EXPECT_FALSE(SetWaitableTimer(c.handle, c.due, c.period, c.routine, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(CancelWaitableTimer(nullptr));
}

}  // namespace
}  // namespace Platform
