#include "platform/win32/faults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/seh.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {
namespace {

class FaultsTest : public ::testing::Test {
 protected:
  void TearDown() override { Faults::ClearAll(); }
  // Which of `calls` calls of the point fail.
  static std::vector<int> Failing(int calls) {
    std::vector<int> failing;
    for (int i = 1; i <= calls; ++i)
      if (Faults::Check("test.Call", {"speakers"})) failing.push_back(i);
    return failing;
  }
};

TEST_F(FaultsTest, WhenCountsTheMatchingCalls) {
  const struct {
    FaultWhen when;
    std::vector<int> failing;
  } cases[] = {
      {FaultWhen::NextCalls(), {1}},
      {FaultWhen::NextCalls(2), {1, 2}},
      {FaultWhen::EveryCall(), {1, 2, 3, 4, 5}},
      {FaultWhen::NthCall(3), {3}},
      {FaultWhen::EveryCallAfter(3), {4, 5}},
  };
  for (const auto& c : cases) {
    Faults::Fail({"test.Call", "", c.when, FaultEffect::Return(5)});
    EXPECT_EQ(Failing(5), c.failing) << "kind " << c.when.kind << " n " << c.when.n;
    Faults::ClearAll();
  }
}

TEST_F(FaultsTest, ATargetNarrowsTheFaultAndTheFirstThatAppliesWins) {
  const FaultId headphones = Faults::Fail({"test.Call", "headphones", FaultWhen::EveryCall(), FaultEffect::Return(1)});
  const FaultId any = Faults::Fail({"test.Call", "", FaultWhen::NextCalls(), FaultEffect::Return(2)});
  EXPECT_FALSE(Faults::Check("test.Other", {"headphones"}));
  EXPECT_EQ(Faults::Check("test.Call", {"headphones", "{0.0.0.00000000}.{1}"})->code, 1);
  EXPECT_EQ(Faults::Check("test.Call", {"speakers"})->code, 2) << "the untargeted fault is still unused";
  EXPECT_FALSE(Faults::Check("test.Call", {"speakers"}));
  EXPECT_EQ(Faults::Hits(headphones), 1u);
  EXPECT_EQ(Faults::Hits(any), 0u) << "a used-up fault is gone";
  const auto altered = Faults::Fail({"test.Call", "", FaultWhen::EveryCall(), FaultEffect::Altered("position 0")});
  Faults::Release(headphones);
  EXPECT_EQ(Faults::Check("test.Call", {"headphones"})->alteration, "position 0");
  Faults::Release(altered);
  EXPECT_FALSE(Faults::Check("test.Call", {"headphones"}));
}

TEST_F(FaultsTest, AThrowIsAStructuredExceptionThatSehGuardCatches) {
  Faults::Fail({"test.Call", "", FaultWhen::NextCalls(), FaultEffect::ThrowException(0xC0000005)});
  const uint32_t code = SehGuard(
      [] {
        Faults::Check("test.Call");
        return 0u;
      },
      [](uint32_t c) { return c; });
  EXPECT_EQ(code, 0xC0000005u);
}

class FaultsInVirtualTime : public FaultsTest {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(1000000000); }
  void TearDown() override {
    FaultsTest::TearDown();
    CClock::DisableVirtualTime();
  }

  // Runs one checked call on a layer thread; returns the thread and fills `endedAt` when the call ends.
  static HANDLE CallOnThread(std::atomic<LONGLONG>& endedAt) {
    return CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          Faults::Check("test.Call");
          static_cast<std::atomic<LONGLONG>*>(p)->store(CClock::Now());
          return 0;
        },
        &endedAt, 0, nullptr);
  }
};

TEST_F(FaultsInVirtualTime, ADelayPassesInVirtualTime) {
  Faults::Fail({"test.Call", "", FaultWhen::NextCalls(), FaultEffect::DelayBy(2500000)});
  std::atomic<LONGLONG> endedAt{0};
  HANDLE thread = CallOnThread(endedAt);
  CQuiescence::AdvanceMilliseconds(1000);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(endedAt.load(), 1000000000 + 2500000);
  CloseHandle(thread);
}

TEST_F(FaultsInVirtualTime, AHangEndsOnReleaseOrTermination) {
  const FaultId hang = Faults::Fail({"test.Call", "", FaultWhen::NextCalls(2), FaultEffect::HangUntilReleased()});
  std::atomic<LONGLONG> released{0}, terminated{0};
  HANDLE first = CallOnThread(released);
  HANDLE second = CallOnThread(terminated);
  CQuiescence::AdvanceMilliseconds(60000);
  EXPECT_EQ(released.load(), 0) << "a hang outlasts any time";
  EXPECT_TRUE(TerminateThread(second, 1));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  CQuiescence::AdvanceMilliseconds(10);
  Faults::Release(hang);
  CQuiescence::Settle();
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), 1000000000 + 60010 * 10000LL);
  while (terminated.load() == 0) std::this_thread::yield();  // the terminated OS thread runs on, uncounted
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace
}  // namespace Platform::Sim
