/*
 * Checks timer queues under virtual time, which moves only when a test advances it, so due times
 * are exact. The fixture creates a queue for each test and deletes it afterwards, and Calls counts
 * the callbacks of one timer. Callbacks run on other threads, so a test advances the clock and
 * then waits in real time for the count it expects. The deletion tests cover timers that are
 * pending, running or already fired, and a callback that deletes its own timer and queue.
 */
#include "platform/win32/timerqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

// Counts a timer's calls; `parameter` of the callback.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  // Set before the timer is added, since the callback reads it without taking the mutex.
  std::function<void()> during;  // run inside the callback

  static void Callback(LPVOID parameter, BOOLEAN fired) {
    auto* self = static_cast<Calls*>(parameter);
    // Runs before the count goes up and outside the mutex, so a count of 1 means that this step
    // has finished, and a blocked step does not block Count().
    if (self->during) self->during();
    std::lock_guard lock(self->mutex);
    // A call with the flag false adds 100, so it cannot pass for an ordinary call in an exact
    // comparison.
    self->count += fired ? 1 : 100;
    self->changed.notify_all();
  }
  // Returns false after ten real seconds; virtual time plays no part here. More calls than n also
  // satisfy it, so exact numbers need Count().
  bool WaitFor(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
  }
  int Count() {
    std::lock_guard lock(mutex);
    return count;
  }
};

class TimerQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    CClock::EnableVirtualTime();
    queue = CreateTimerQueue();
    ASSERT_NE(queue, nullptr);
  }
  void TearDown() override {
    // Null when a callback has already deleted the queue.
    if (queue) {
      EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    }
    CClock::DisableVirtualTime();
  }
  HANDLE Add(Calls& calls, DWORD due, DWORD period) {
    HANDLE timer = nullptr;
    EXPECT_TRUE(CreateTimerQueueTimer(&timer, queue, &Calls::Callback, &calls, due, period, WT_EXECUTEDEFAULT));
    return timer;
  }
  HANDLE queue = nullptr;
};

TEST_F(TimerQueues, OneShotAndPeriodicTimersFollowVirtualTime) {
  Calls once, periodic, sentinel;
  HANDLE oneShot = Add(once, 250, 0);
  HANDLE repeating = Add(periodic, 100, 100);
  // Due after the periodic calls at 100 and 200 and just before the one-shot at 250, so its call
  // marks the moment to check both counts.
  Add(sentinel, 249, 0);
  CClock::AdvanceMilliseconds(249);
  ASSERT_TRUE(sentinel.WaitFor(1));
  EXPECT_EQ(once.Count(), 0);
  EXPECT_EQ(periodic.Count(), 2);  // at 100 and 200
  CClock::AdvanceMilliseconds(1);
  ASSERT_TRUE(once.WaitFor(1));
  CClock::AdvanceMilliseconds(1000);
  // The clock now stands at 249 + 1 + 1000 = 1250, which gives periodic calls at 100, 200 and so
  // on up to 1200: twelve.
  ASSERT_TRUE(periodic.WaitFor(12));
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, repeating, INVALID_HANDLE_VALUE));
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, oneShot, nullptr));  // fired, still valid until deleted
  EXPECT_FALSE(DeleteTimerQueueTimer(queue, oneShot, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(once.Count(), 1);
}

TEST_F(TimerQueues, ACompletionEventIsSetOnceTheCallbackHasReturned) {
  Calls calls;
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  calls.during = [&] {
    started = true;
    while (!release) std::this_thread::yield();
  };
  HANDLE timer = Add(calls, 0, 0);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  while (!started) std::this_thread::yield();
  // The callback is held in its loop, so the deletion can only be started: it reports
  // ERROR_IO_PENDING and leaves the event to tell when it is complete.
  EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, done));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
  release = true;
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  // Needs no WaitFor: the count goes up inside the callback, which has returned by the time the
  // event is set.
  EXPECT_EQ(calls.Count(), 1);
  CloseHandle(done);
}

TEST_F(TimerQueues, ACallbackMayDeleteItsOwnTimerAndItsQueue) {
  Calls calls;
  HANDLE timer = nullptr;
  BOOL selfDelete = TRUE;
  DWORD selfError = 0;
  calls.during = [&] {
    // INVALID_HANDLE_VALUE asks to wait for running callbacks, which from inside this one would
    // never end; the call must report the deletion as pending instead.
    selfDelete = DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE);
    selfError = GetLastError();
    EXPECT_FALSE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Keeps TearDown from deleting the queue a second time.
    queue = nullptr;
  };
  timer = Add(calls, 5, 0);
  // Only this advance makes the timer due, so the callback finds its handle already stored in
  // timer.
  CClock::AdvanceMilliseconds(5);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_FALSE(selfDelete);
  EXPECT_EQ(selfError, ERROR_IO_PENDING);
}

TEST_F(TimerQueues, DeletingTheQueueCancelsItsTimers) {
  Calls calls, other;
  Add(calls, 10, 10);
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
  queue = CreateTimerQueue();
  Add(other, 20, 0);
  CClock::AdvanceMilliseconds(20);
  // The clock has passed 10 and 20, when the deleted timer would have fired; this call shows that
  // the advance was acted on.
  ASSERT_TRUE(other.WaitFor(1));
  EXPECT_EQ(calls.Count(), 0);
}

TEST_F(TimerQueues, BadArgumentsAndInjectedFailures) {
  Calls calls;
  HANDLE timer = nullptr;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    std::function<BOOL()> call;
    DWORD error;
  };
  // A wrong queue handle gives ERROR_INVALID_HANDLE, but a wrong timer handle gives
  // ERROR_INVALID_PARAMETER. The event serves as a valid handle to an object of another type.
  const Case cases[] = {
      {[&] { return CreateTimerQueueTimer(nullptr, queue, &Calls::Callback, &calls, 1, 0, 0); },
       ERROR_INVALID_PARAMETER},
      {[&] { return CreateTimerQueueTimer(&timer, queue, nullptr, &calls, 1, 0, 0); }, ERROR_INVALID_PARAMETER},
      {[&] { return CreateTimerQueueTimer(&timer, event, &Calls::Callback, &calls, 1, 0, 0); }, ERROR_INVALID_HANDLE},
      {[&] { return DeleteTimerQueueTimer(queue, event, nullptr); }, ERROR_INVALID_PARAMETER},
      {[&] { return DeleteTimerQueueEx(event, nullptr); }, ERROR_INVALID_HANDLE},
      {[&] { return DeleteTimerQueueEx(nullptr, nullptr); }, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  {
    CScopedFailure failure("CreateTimerQueueTimer", ERROR_NOT_ENOUGH_MEMORY, CScopedFailure::Mode::NextCall);
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, queue, &Calls::Callback, &calls, 1, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  {
    CScopedFailure failure("CreateTimerQueue", ERROR_NOT_ENOUGH_MEMORY, CScopedFailure::Mode::NextCall);
    EXPECT_EQ(CreateTimerQueue(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  CloseHandle(event);
}

}  // namespace
}  // namespace Platform
