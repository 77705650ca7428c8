/*
 * Drives Timer on a virtual clock, so due times are reached by AdvanceMilliseconds instead of real
 * waiting. Callbacks record a name in the fixture's counter, and the test blocks in WaitFor until
 * the total number of records is reached. To show that a timer did not fire, a test starts a
 * sentinel timer, waits for its record and then counts the other names.
 */
#include "core/shared/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/shared/tests/callcounter.h"
#include "platform/win32/clock.h"

namespace AurelayCore {
namespace {

using Kestrune::CCallCounter;
using Platform::CClock;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(); }
  void TearDown() override { CClock::DisableVirtualTime(); }

  // A one-shot timer after `ms` whose call shows that the queue has handled every earlier due time.
  void Sentinel(Timer& timer, Platform::DWORD ms) {
    timer.SetCallback([this] { calls.Record("sentinel"); });
    timer.SetInterval(ms);
    // Start comes last because changing a setting stops a running timer.
    timer.Start();
  }
  size_t CountOf(const std::string& name) {
    size_t n = 0;
    for (const auto& call : calls.Calls()) n += call == name;
    return n;
  }
  // Lives in the fixture, so it outlasts the timers local to a test body, whose callbacks use it.
  CCallCounter calls;
};

TEST_F(TimerTest, OneShotFiresOnceAfterItsInterval) {
  Timer timer;
  timer.SetCallback([this] { calls.Record("shot"); });
  timer.SetOneShot(true);
  timer.SetInterval(5000);
  timer.Start();
  Timer sentinel;
  // Due one millisecond before the shot: once the sentinel is recorded at 4999, a shot that fired
  // early would show in the count.
  Sentinel(sentinel, 4999);
  CClock::AdvanceMilliseconds(4999);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(CountOf("shot"), 0u);
  CClock::AdvanceMilliseconds(1);
  ASSERT_TRUE(calls.WaitFor(2));
  Timer later;
  // A repeating timer would fire four more times in these 20000 ms. WaitFor(3) counts both
  // sentinels and the single shot.
  Sentinel(later, 20000);
  CClock::AdvanceMilliseconds(20000);
  ASSERT_TRUE(calls.WaitFor(3));
  EXPECT_EQ(CountOf("shot"), 1u);
  EXPECT_TRUE(timer.IsRunning());  // started and not stopped; firing does not forget it
}

TEST_F(TimerTest, PeriodicFiresEveryIntervalUntilStopped) {
  Timer timer;
  timer.SetCallback([this] { calls.Record("tick"); });
  timer.SetOneShot(false);
  timer.SetInterval(100);
  timer.Start();
  for (size_t i = 1; i <= 3; ++i) {
    CClock::AdvanceMilliseconds(100);
    ASSERT_TRUE(calls.WaitFor(i));
  }
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  Timer sentinel;
  Sentinel(sentinel, 1000);
  CClock::AdvanceMilliseconds(1000);
  ASSERT_TRUE(calls.WaitFor(4));
  EXPECT_EQ(CountOf("tick"), 3u);
}

TEST_F(TimerTest, ChangingASettingStopsARunningTimer) {
  using Change = void (*)(Timer&);
  // SetInterval(10) repeats the value already set, so even an unchanged setting has to stop the
  // timer.
  const Change changes[] = {
      [](Timer& t) { t.SetInterval(10); },
      [](Timer& t) { t.SetOneShot(false); },
      [](Timer& t) { t.SetCallback([] {}); },
  };
  for (Change change : changes) {
    Timer timer;
    timer.SetCallback([this] { calls.Record("changed"); });
    timer.SetInterval(10);
    timer.Start();
    change(timer);
    EXPECT_FALSE(timer.IsRunning());
  }
  Timer sentinel;
  Sentinel(sentinel, 50);
  CClock::AdvanceMilliseconds(50);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(CountOf("changed"), 0u);
}

TEST_F(TimerTest, RestartMovesTheDueTime) {
  Timer timer;
  timer.SetCallback([this] { calls.Record("wake"); });
  timer.SetInterval(5000);
  timer.Start();
  CClock::AdvanceMilliseconds(3000);
  timer.Start();  // resumed again: due 5000 ms from now
  Timer sentinel;
  // Due at 3000 + 4999 = 7999 on the clock, well past the first due time of 5000, which the
  // restart must have dropped.
  Sentinel(sentinel, 4999);
  CClock::AdvanceMilliseconds(4999);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(CountOf("wake"), 0u);
  CClock::AdvanceMilliseconds(1);
  ASSERT_TRUE(calls.WaitFor(2));
  EXPECT_EQ(CountOf("wake"), 1u);
}

TEST_F(TimerTest, DestructionWaitsForARunningCallback) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  auto timer = std::make_unique<Timer>();
  timer->SetCallback([&] {
    calls.Record("running");
    while (!release) std::this_thread::yield();
    finished = true;
  });
  timer->SetInterval(1);
  timer->Start();
  CClock::AdvanceMilliseconds(1);
  ASSERT_TRUE(calls.WaitFor(1));
  // reset() below blocks the test thread, so another thread has to let the callback go. The 20 ms
  // are real time, in which reset() is entered while the callback still spins.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  timer.reset();
  // Checked before the join: the callback sets this last, so seeing it here shows that the
  // destructor waited.
  EXPECT_TRUE(finished);
  releaser.join();
}

}  // namespace
}  // namespace AurelayCore
