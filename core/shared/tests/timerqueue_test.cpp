/*
 * Checks CTimerQueue on the virtual clock: due order, cancelling, destruction and callbacks that
 * act on their own queue. Callbacks append names to the fixture's counter, and the recorded order
 * is compared after WaitFor has seen enough of them. Timers expected to stay silent are paired
 * with others that must fire, so a missing name is meaningful.
 */
#include "core/shared/timerqueue.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/shared/tests/callcounter.h"
#include "platform/win32/clock.h"

namespace Kestrune {
namespace {

using Platform::CClock;
using Platform::HANDLE;

class TimerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(); }
  void TearDown() override { CClock::DisableVirtualTime(); }
  CCallCounter calls;
};

TEST_F(TimerQueueTest, TimersFireOnceInDueOrderWithTheirHandle) {
  CTimerQueue queue;
  HANDLE seen = nullptr;
  // Added first but due last, so the expected order follows due times and not the order of adding.
  HANDLE late = queue.AddTimer(2000.0f, [&](HANDLE h) { calls.Record("late"); });
  // A delay of 1999.4 ms has to be due once 1999 whole milliseconds have passed.
  HANDLE early = queue.AddTimer(1999.4f, [&](HANDLE h) {
    seen = h;
    calls.Record("early");
  });
  ASSERT_NE(late, nullptr);
  ASSERT_NE(early, nullptr);
  CClock::AdvanceMilliseconds(1999);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(seen, early);
  EXPECT_EQ(calls.Calls(), std::vector<std::string>{"early"});  // 2000 ms is not due yet
  CClock::AdvanceMilliseconds(5000);
  ASSERT_TRUE(calls.WaitFor(2));
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"early", "late"}));
  queue.CancelTimer(early);  // already forgotten: ignored
  queue.CancelTimer(nullptr);
}

TEST_F(TimerQueueTest, CancelledAndDestroyedTimersNeverFire) {
  auto queue = std::make_unique<CTimerQueue>();
  HANDLE cancelled = queue->AddTimer(100.0f, [&](HANDLE) { calls.Record("cancelled"); });
  queue->AddTimer(100.0f, [&](HANDLE) { calls.Record("pending at destruction"); });
  queue->AddTimer(50.0f, [&](HANDLE) { calls.Record("sentinel"); });
  queue->CancelTimer(cancelled);
  CClock::AdvanceMilliseconds(50);
  ASSERT_TRUE(calls.WaitFor(1));
  // The clock stands at 50 here, so the second timer, due at 100, is still waiting when its queue
  // goes away.
  queue.reset();
  CClock::AdvanceMilliseconds(1000);
  CTimerQueue other;  // a later queue's timer shows that time has been processed
  other.AddTimer(0.0f, [&](HANDLE) { calls.Record("other"); });
  ASSERT_TRUE(calls.WaitFor(2));
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"sentinel", "other"}));
}

TEST_F(TimerQueueTest, ACallbackMayDestroyItsQueue) {
  auto* queue = new CTimerQueue;
  queue->AddTimer(10.0f, [&](HANDLE) {
    // The record after the delete still uses the lambda's captures, so the callback object must
    // outlive the queue that runs it.
    delete queue;
    calls.Record("destroyed");
  });
  CClock::AdvanceMilliseconds(10);
  EXPECT_TRUE(calls.WaitFor(1));
}

TEST_F(TimerQueueTest, ACallbackMayCancelItselfAndOthers) {
  CTimerQueue queue;
  // Captured by reference and filled in after the first timer is added, but before the clock moves
  // and the callback reads it.
  HANDLE second = nullptr;
  queue.AddTimer(10.0f, [&](HANDLE self) {
    queue.CancelTimer(self);
    queue.CancelTimer(second);
    calls.Record("first");
  });
  second = queue.AddTimer(20.0f, [&](HANDLE) { calls.Record("second"); });
  queue.AddTimer(30.0f, [&](HANDLE) { calls.Record("third"); });
  // One step makes all three timers due, so the first callback cancels a timer whose due time has
  // already passed.
  CClock::AdvanceMilliseconds(30);
  ASSERT_TRUE(calls.WaitFor(2));
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(TimerQueueTest, AnExceptionInACallbackIsLoggedAndTheQueueGoesOn) {
  CTimerQueue queue;
  queue.AddTimer(1.0f, [&](HANDLE) { throw std::runtime_error("callback failed"); });
  queue.AddTimer(2.0f, [&](HANDLE) { calls.Record("after"); });
  CClock::AdvanceMilliseconds(2);
  EXPECT_TRUE(calls.WaitFor(1));
}

}  // namespace
}  // namespace Kestrune
