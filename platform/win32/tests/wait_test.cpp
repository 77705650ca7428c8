/*
 * Checks waits on one or several objects, mostly with events: which object a wait reports, which
 * it takes, and how it fails. The Events fixture makes events and closes them after each test.
 * Many waits use a timeout of 0, so they test the state at once and the results of successive
 * waits show what the earlier ones took. The last tests cover an abandoned object and failures
 * injected by function name.
 */
#include "platform/win32/wait.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

class Events : public ::testing::Test {
 protected:
  HANDLE Make(bool manualReset, bool signaled) {
    HANDLE h = CreateEventW(nullptr, manualReset, signaled, nullptr);
    EXPECT_NE(h, nullptr);
    // Handles recorded here are closed by TearDown, which expects success, so a test must not
    // close them itself.
    handles_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (HANDLE h : handles_) EXPECT_TRUE(CloseHandle(h));
  }
  std::vector<HANDLE> handles_;
};

TEST_F(Events, ManualResetStaysSignalledAutoResetIsTakenByOneWait) {
  HANDLE manual = Make(true, true);
  HANDLE automatic = Make(false, true);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
}

TEST_F(Events, WaitAnyReportsLowestSignalledIndexAndTakesOnlyThatObject) {
  // The two signalled events reset automatically, so each wait takes one: index 1 first, then 2,
  // then nothing is left.
  HANDLE set[3] = {Make(false, false), Make(false, true), Make(false, true)};
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(Events, WaitAllNeedsEveryObjectAndTakesNoneUntilThen) {
  HANDLE set[2] = {Make(false, true), Make(false, false)};
  EXPECT_EQ(WaitForMultipleObjects(2, set, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(set[0], 0), WAIT_OBJECT_0) << "a failed wait-all must not take the first event";
  SetEvent(set[0]);
  SetEvent(set[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, set, TRUE, 0), WAIT_OBJECT_0);
  // Times out because the wait-all above took both events.
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(Events, WaitOnSeveralEventsWakesWhenAnotherThreadSignals) {
  HANDLE set[2] = {Make(true, false), Make(false, false)};
  std::thread signaller([&] {
    Sleep(20);
    SetEvent(set[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 5000), WAIT_OBJECT_0 + 1);
  // Joined before TearDown closes the event that the thread signals.
  signaller.join();
}

TEST_F(Events, WaitOnSeveralEventsTimesOutOnTheClock) {
  HANDLE set[2] = {Make(true, false), Make(false, false)};
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 30), WAIT_TIMEOUT);
  QueryPerformanceCounter(&after);
  // The counter runs in units of 100 nanoseconds, 10000 to the millisecond, so 30 ms are at least
  // 300000 counts.
  EXPECT_GE(after.QuadPart - before.QuadPart, 30 * 10000);
}

TEST_F(Events, BadArgumentsFailWithTheirErrorCodes) {
  HANDLE good = Make(true, true);
  HANDLE bogus = reinterpret_cast<HANDLE>(0x7777770);
  HANDLE withBogus[2] = {good, bogus};
  HANDLE twice[2] = {good, good};
  // One handle more than a wait accepts, each of them valid, so only the number can be at fault.
  std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, good);
  const struct {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  } cases[] = {
      {"no handles", 0, &good, FALSE, ERROR_INVALID_PARAMETER},
      {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"unknown handle", 2, withBogus, FALSE, ERROR_INVALID_HANDLE},
      {"same object twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Clears the code left by the case before, which could otherwise pass for this one's.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_FALSE(SetEvent(bogus));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(bogus));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Events, ClosedHandleIsNoLongerValid) {
  // Not made with Make(), as TearDown would then close it a second time. It is created signalled,
  // so a wait that still reached the event would succeed.
  HANDLE h = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Stands in for a mutex whose owner ended without releasing it.
class CAbandonedObject : public CWaitableObject {
 public:
  bool IsSignaled(DWORD) const override { return true; }
  // True tells the wait that the object it took was abandoned; the result then counts from
  // WAIT_ABANDONED_0.
  bool Acquire(DWORD) override { return true; }
};

TEST_F(Events, AbandonedObjectIsReportedWithItsIndex) {
  HANDLE abandoned = CHandleTable::Insert(std::make_shared<CAbandonedObject>());
  HANDLE set[2] = {Make(false, false), abandoned};
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 0), WAIT_ABANDONED_0 + 1);
  SetEvent(set[0]);
  // A wait-all has no single index to report: the abandoned object is at index 1, yet the result
  // is plain WAIT_ABANDONED_0.
  EXPECT_EQ(WaitForMultipleObjects(2, set, TRUE, 0), WAIT_ABANDONED_0);
  CloseHandle(abandoned);
}

TEST(FailureInjection, NextCallFailsOnceEveryCallFailsUntilCleared) {
  CFailureInjection::FailNextCall("CreateEventW", 1450);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 1450u);
  // The injected failure was used up by the call above, so this one succeeds.
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(h, nullptr);
  {
    // Single waits fail under this name too. Without a mode the failure lasts for the whole scope,
    // hence two rounds of the loop.
    CScopedFailure fail("WaitForMultipleObjects", 5);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
      EXPECT_EQ(GetLastError(), 5u);
    }
  }
  // A timeout and not a failure: the scope has ended, and the event was never signalled.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

}  // namespace
}  // namespace Platform
