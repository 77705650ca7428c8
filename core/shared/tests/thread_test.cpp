/*
 * Drives the thread class through creation, start, stop and destruction with small worker
 * procedures, then checks waiting on several handles. A procedure gets its owner and the two
 * events: it sets the started event that Start waits for, and returns once the stop event is set.
 * Injected failures of single system calls and a virtual clock bring out error texts and time-outs
 * without real faults or long waits.
 */
#include "core/shared/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/shared/tests/expectexception.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune {
namespace {

using namespace Platform;

// What a worker saw and did; the procedures below are the usual shapes of thread procedures.
struct Worker {
  // The atomic members are touched while both threads may run. The plain ones are written before
  // the started event is set and read after Start has returned, so the event orders those
  // accesses.
  std::atomic<int> calls{0};
  std::atomic<bool> stoppedCleanly{false};
  std::string systemName;
  int priority = 0;
  DWORD id = 0;
};

void WellBehaved(void* owner, HANDLE* started, HANDLE* stop) {
  auto* worker = static_cast<Worker*>(owner);
  ++worker->calls;
  // Linux limits a thread name to 16 bytes with the terminating null. The long name given in the
  // first test is therefore seen as its first 15 characters, "CAudioServer::O".
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  worker->systemName = name;
  worker->id = GetCurrentThreadId();
  // Must come after the fields are filled, since the test reads them as soon as Start returns.
  SetEvent(*started);
  worker->stoppedCleanly = WaitForSingleObject(*stop, INFINITE) == WAIT_OBJECT_0;
}

// Returns without setting the started event, so a Start that waited for that event alone would
// hang.
void EndsBeforeStarted(void* owner, HANDLE*, HANDLE*) { ++static_cast<Worker*>(owner)->calls; }

TEST(CThread, StartWaitsForTheStartedEventAndStopJoins) {
  Worker worker;
  {
    CThread thread(&worker, WellBehaved, "CAudioServer::OutputThreadProcedure", THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(worker.calls, 0) << "created suspended";
    // Opening the thread by its id gives the test a handle of its own, independent of the one held
    // by the object.
    HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.GetThreadId());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(GetThreadDescriptionText(handle), L"CAudioServer::OutputThreadProcedure");
    CloseHandle(handle);
    thread.Start();
    EXPECT_EQ(worker.calls, 1);
    thread.Start();  // a second start is ignored
    EXPECT_EQ(worker.id, thread.GetThreadId());
    EXPECT_EQ(worker.systemName, "CAudioServer::O");
    thread.Stop();
    EXPECT_TRUE(worker.stoppedCleanly);
    thread.Stop();  // already stopped: nothing left to do
  }
  // Neither the second Start nor the two Stops ran the procedure again.
  EXPECT_EQ(worker.calls, 1);
}

TEST(CThread, PriorityZeroAndEmptyNameLeaveTheThreadAlone) {
  Worker worker;
  CThread thread(&worker, WellBehaved, "", 0);
  HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.GetThreadId());
  EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetThreadDescriptionText(handle), L"");
  CloseHandle(handle);
}

TEST(CThread, DestructorStopsARunningThread) {
  Worker worker;
  {
    CThread thread(&worker, WellBehaved, "worker");
    thread.Start();
  }
  EXPECT_TRUE(worker.stoppedCleanly);
}

TEST(CThread, ThreadNeverStartedEndsWithoutRunningItsProcedure) {
  Worker worker;
  HANDLE handle = nullptr;
  {
    CThread thread(&worker, WellBehaved, "never");
    // This handle keeps the thread object alive after the CThread is gone, so its state can still
    // be queried.
    handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.GetThreadId());
  }
  EXPECT_EQ(worker.calls, 0);
  // A time-out of 0 only polls, so the thread must already have ended when the destructor
  // returned.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0) << "the thread has ended, not stayed suspended";
  CloseHandle(handle);
}

TEST(CThread, ProcedureEndingBeforeItsStartedEventFailsTheStart) {
  Worker worker;
  CThread thread(&worker, EndsBeforeStarted, "early");
  // The expected text is a regular expression, hence the escaped parentheses. The thread id
  // differs from run to run and is taken from the object.
  ExpectException(
      [&] { thread.Start(); },
      "could not initialize thread " + std::to_string(thread.GetThreadId()) + ", WaitForSingleObject\\(\\) returned 1",
      UnexpectedError);
  EXPECT_EQ(worker.calls, 1);
}

TEST(CThread, FailedSystemCallsGiveTheirTexts) {
  Worker worker;
  const struct {
    const char* facility;  // its next call fails, unless empty
    std::function<void()> call;
    std::string pattern;
  } cases[] = {
      {"CreateEventW", [&] { CThread t(&worker, WellBehaved, "x"); }, Literal("CreateEvent() failed with 8")},
      {"CreateThread", [&] { CThread t(&worker, WellBehaved, "x"); }, Literal("CreateThread() failed with 8")},
      {"ResumeThread",
       [&] {
         CThread t(&worker, WellBehaved, "x");
         t.Start();
       },
       Literal("ResumeThread() failed with 8")},
      {"",
       [&] {
         CThread t(&worker, WellBehaved, "x");
         t.Start();
         // Sets the stop event by hand, so the worker ends before Stop is called and the injected
         // failure cannot strike the worker's own wait.
         SetEvent(t.GetStopEvent());
         HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, t.GetThreadId());
         WaitForSingleObject(handle, INFINITE);  // the worker has ended; only Stop's own wait fails
         CloseHandle(handle);
         // Fails one wait only, which Stop uses up. 4294967295 in the expected text is
         // WAIT_FAILED, all 32 bits set.
         CScopedFailure fail("WaitForSingleObject", ERROR_NOT_ENOUGH_MEMORY, CScopedFailure::Mode::NextCall);
         t.Stop();
       },
       "could not join thread [0-9]+,WaitForSingleObject\\(\\) returned 4294967295"},
  };
  for (const auto& c : cases) {
    std::optional<CScopedFailure> fail;
    // Armed just before the call and removed at the end of each round, so a failure that was not
    // used up cannot reach the next case.
    if (*c.facility) fail.emplace(c.facility, ERROR_NOT_ENOUGH_MEMORY, CScopedFailure::Mode::NextCall);
    ExpectException(c.call, c.pattern, UnexpectedError);
  }
}

TEST(WaitForAnyObject, ReturnsTheSignalledHandleOrNullOnTimeOut) {
  // The second argument makes `a` stay signalled until it is reset, while `b` resets itself once a
  // wait has taken it.
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CClock::EnableVirtualTime();
  std::atomic<bool> done{false};
  // Starts as a real handle, so the null checked later must have come from the wait.
  HANDLE result = a;
  std::thread waiter([&] {
    result = WaitForAnyObject({a, b}, 15000);
    done = true;
  });
  // 150 steps of 100 ms cover the 15000 ms time-out. The bound is far higher because the waiter
  // may begin its wait only after some steps have passed.
  for (int i = 0; i < 10000 && !done; ++i) {
    CClock::AdvanceMilliseconds(100);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  waiter.join();
  CClock::DisableVirtualTime();
  EXPECT_EQ(result, nullptr);
  SetEvent(b);
  EXPECT_EQ(WaitForAnyObject({a, b}, 0), b);
  SetEvent(a);
  EXPECT_EQ(WaitForAnyObject({a, b}, INFINITE), a);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(WaitForAnyObject, FailuresGiveTheirTexts) {
  ExpectException([] { WaitForAnyObject({reinterpret_cast<HANDLE>(0x4444440)}, 0); },
                  Literal("WaitForMultipleObjects returned WAIT_FAILED, error: 6"), UnexpectedError);
  // Created signalled, so the wait would succeed at once were it not for the injected failure.
  HANDLE a = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CScopedFailure failing("WaitForMultipleObjects", ERROR_ACCESS_DENIED);
  ExpectException([&] { WaitForAnyObject({a}, 0); }, Literal("WaitForMultipleObjects returned WAIT_FAILED, error: 5"),
                  UnexpectedError);
  CloseHandle(a);
}

// Stands in for a mutex whose owner ended without releasing it.
class CAbandonedObject : public CWaitableObject {
 public:
  // Signalled from the start, with a true result from Acquire, which the wait reports as
  // abandoned.
  bool IsSignaled(DWORD) const override { return true; }
  bool Acquire(DWORD) override { return true; }
};

TEST(WaitForAnyObject, AbandonedObjectIsAnUnexpectedResult) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Second in the list behind an event that is not signalled, so the result is WAIT_ABANDONED_0 +
  // 1, that is 128 + 1 = 129.
  HANDLE abandoned = CHandleTable::Insert(std::make_shared<CAbandonedObject>());
  ExpectException([&] { WaitForAnyObject({event, abandoned}, 0); },
                  Literal("Unexpected result from WaitForMultipleObjects: 129"), UnexpectedError);
  CloseHandle(abandoned);
  CloseHandle(event);
}

}  // namespace
}  // namespace Kestrune
