#include "platform/win32/quiescence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/processchannel.h"
#include "platform/win32/thread.h"
#include "platform/win32/timerqueue.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

constexpr LONGLONG kStart = 50000000000;  // virtual counter at the start of every case
constexpr LONGLONG kMs = 10000;

// What happened, and when in virtual milliseconds since the start.
class Trace {
 public:
  void Add(const std::string& what) {
    std::lock_guard lock(mutex_);
    lines_.push_back(what + "@" + std::to_string((CClock::Now() - kStart) / kMs));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A layer thread running a function.
class LayerThread {
 public:
  explicit LayerThread(std::function<void()> body, const wchar_t* name = L"worker") : body_(std::move(body)) {
    handle_ = CreateThread(nullptr, 0, &LayerThread::Entry, this, 0, nullptr);
    SetThreadDescription(handle_, name);
  }
  ~LayerThread() {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }
  HANDLE Handle() const { return handle_; }

 private:
  static DWORD Entry(LPVOID self) {
    static_cast<LayerThread*>(self)->body_();
    return 7;
  }
  std::function<void()> body_;
  HANDLE handle_;
};

class Quiescence : public ::testing::Test {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(kStart); }
  void TearDown() override {
    CQuiescence::SetDeadlineSource(nullptr);
    CQuiescence::SetWatchdog(std::chrono::milliseconds(10000), nullptr);
    CClock::DisableVirtualTime();
  }
};

TEST_F(Quiescence, SettleWaitsForWorkThatNeedsNoTime) {
  std::atomic<long> sum{0};
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    LayerThread busy([&] {
      for (long i = 0; i < 2000000; ++i) sum += i % 3;
      WaitForSingleObject(never, 1000);
    });
    CQuiescence::Settle();
    EXPECT_EQ(sum.load(), 1999999);
    EXPECT_EQ(CClock::Now(), kStart) << "settling moves no time";
    CQuiescence::AdvanceMilliseconds(1000);
  }
  CloseHandle(never);
}

TEST_F(Quiescence, TheProcessChannelsThreadsDoNotHoldVirtualTimeUp) {
  ASSERT_TRUE(CProcessChannel::Listen());
  bool timedOut = false;
  CQuiescence::SetWatchdog(std::chrono::milliseconds(2000), [&](const std::string&) { timedOut = true; });
  CQuiescence::AdvanceMilliseconds(100);
  EXPECT_FALSE(timedOut) << CQuiescence::DescribeThreads();
  EXPECT_EQ(CClock::Now(), kStart + 100 * kMs);
}

// Sleeps, wait time-outs, chained wake-ups and a timer queue, each met at its exact virtual time.
std::vector<std::string> RunTimeouts() {
  Trace trace;
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE queue = CreateTimerQueue();
  HANDLE timer = nullptr;
  CreateTimerQueueTimer(
      &timer, queue, [](LPVOID t, BOOLEAN) { static_cast<Trace*>(t)->Add("timer"); }, &trace, 20, 25, 0);
  {
    LayerThread sleeper([&] {
      Sleep(30);
      trace.Add("slept");
    });
    LayerThread timeout([&] {
      if (WaitForSingleObject(a, 10) == WAIT_TIMEOUT) trace.Add("timed out");
      SetEvent(a);
    });
    LayerThread chained([&] {
      Sleep(1);
      WaitForSingleObject(a, INFINITE);
      trace.Add("woken");
      Sleep(5);
      trace.Add("then slept");
    });
    CQuiescence::AdvanceMilliseconds(100);
  }
  DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);
  CloseHandle(a);
  return trace.Lines();
}

TEST_F(Quiescence, AdvanceMeetsEveryTimeOutAtItsTimeInOrder) {
  const std::vector<std::string> expected{"timed out@10", "woken@10", "then slept@15", "timer@20", "slept@30",
                                          "timer@45",     "timer@70", "timer@95"};
  EXPECT_EQ(RunTimeouts(), expected);
  EXPECT_EQ(CClock::Now(), kStart + 100 * kMs);
}

TEST_F(Quiescence, TheSameTraceOverAHundredRuns) {
  const auto first = RunTimeouts();
  for (int run = 1; run < 100; ++run) {
    CClock::DisableVirtualTime();
    CClock::EnableVirtualTime(kStart);
    ASSERT_EQ(RunTimeouts(), first) << "run " << run;
  }
}

// A stand-in for the simulated hardware: deadlines served on a layer thread of its own.
class FakeHardware : public IDeadlineSource {
 public:
  FakeHardware() {
    fire_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::make_unique<LayerThread>([this] { Run(); }, L"FakeHardware");
  }
  ~FakeHardware() override {
    SetEvent(stop_);
    thread_.reset();
    CloseHandle(fire_);
    CloseHandle(stop_);
  }
  void At(LONGLONG ms, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    deadlines_.push_back({kStart + ms * kMs, std::move(action)});
  }
  std::optional<LONGLONG> NextDeadline() override {
    std::lock_guard lock(mutex_);
    if (deadlines_.empty()) return std::nullopt;
    return deadlines_.front().first;
  }
  void FireNext() override { SetEvent(fire_); }

 private:
  void Run() {
    HANDLE handles[2] = {fire_, stop_};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
      std::function<void()> action;
      {
        std::lock_guard lock(mutex_);
        action = std::move(deadlines_.front().second);
        deadlines_.pop_front();
      }
      action();
    }
  }
  std::mutex mutex_;
  std::deque<std::pair<LONGLONG, std::function<void()>>> deadlines_;  // in time order
  HANDLE fire_, stop_;
  std::unique_ptr<LayerThread> thread_;
};

TEST_F(Quiescence, TheHardwareComesBeforeTimeOutsAtTheSameInstant) {
  Trace trace;
  FakeHardware hardware;
  CQuiescence::SetDeadlineSource(&hardware);
  HANDLE tick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  hardware.At(10, [&] {
    trace.Add("tick");
    // A zero time-out returns at once even while the instant is still the hardware's.
    if (WaitForSingleObject(tick, 0) == WAIT_TIMEOUT) trace.Add("polled");
    SetEvent(tick);
  });
  hardware.At(10, [&] { trace.Add("second tick"); });
  hardware.At(25, [&] { trace.Add("late tick"); });
  {
    LayerThread waiter([&] {
      if (WaitForSingleObject(tick, 10) == WAIT_OBJECT_0) trace.Add("got the tick");
      Sleep(15);
      trace.Add("slept");
    });
    CQuiescence::AdvanceMilliseconds(40);
  }
  const std::vector<std::string> expected{"tick@10", "polled@10", "got the tick@10", "second tick@10", "late tick@25",
                                          "slept@25"};
  EXPECT_EQ(trace.Lines(), expected);
  CQuiescence::SetDeadlineSource(nullptr);
  CloseHandle(tick);
}

TEST_F(Quiescence, TheWatchdogNamesEveryThreadAndItsState) {
  std::atomic<bool> release{false};
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string report;
  CQuiescence::SetWatchdog(std::chrono::milliseconds(100), [&](const std::string& threads) { report = threads; });
  {
    LayerThread spinner([&] {
      while (!release) {
      }
    }, L"Spinner");
    LayerThread waiter([&] { WaitForSingleObject(never, 5000); }, L"Patient");
    CQuiescence::Settle();
    release = true;
    SetEvent(never);
  }
  EXPECT_NE(report.find("Spinner ["), std::string::npos) << report;
  EXPECT_NE(report.find("]: running"), std::string::npos) << report;
  EXPECT_NE(report.find("Patient ["), std::string::npos) << report;
  EXPECT_NE(report.find("waiting in WaitForMultipleObjects until"), std::string::npos) << report;
  CloseHandle(never);
}

TEST_F(Quiescence, ATerminatedThreadIsSignalledUncountedAndItsWaitsFail) {
  struct Args {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> waitResult{0};
    std::atomic<bool> spin{true};
  } args;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->waitResult = WaitForSingleObject(a->never, INFINITE);
        while (a->spin) {
        }
        return 3;
      },
      &args, 0, nullptr);
  CQuiescence::Settle();
  EXPECT_TRUE(TerminateThread(thread, 99));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 99u);
  // The OS thread leaves its wait with a failure and spins, yet the process counts as quiescent.
  CQuiescence::Settle();
  while (args.waitResult == 0) std::this_thread::yield();
  EXPECT_EQ(args.waitResult.load(), WAIT_FAILED);
  args.spin = false;
  CloseHandle(thread);
  CloseHandle(args.never);
}

TEST_F(Quiescence, ACounterFrequencyOtherThanTheDefault) {
  CClock::SetPerformanceFrequency(3579545);
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&before);
  CQuiescence::AdvanceMilliseconds(1000);
  QueryPerformanceCounter(&after);
  CClock::SetPerformanceFrequency(0);
  EXPECT_EQ(frequency.QuadPart, 3579545);
  EXPECT_EQ(after.QuadPart - before.QuadPart, 3579545);
}

}  // namespace
}  // namespace Platform
