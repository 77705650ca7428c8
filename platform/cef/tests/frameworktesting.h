#pragma once

// Helpers of the tests that run the framework's threads in the test process, the test thread being TID_UI.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cef/cef_check.h"
#include "platform/cef/frameworkthreads.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/thread.h"

namespace Platform::Cef::Testing {

// The browser process's threads for the life of a test; failed checks throw.
class CBrowserThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetCheckHandler(ThrowCheckFailure);
    ASSERT_TRUE(CFrameworkThreads::StartBrowserProcess());
  }
  void TearDown() override {
    CFrameworkThreads::Stop();
    SetCheckHandler(previous_);
  }

 private:
  CheckHandler previous_;
};

// Runs the calling thread's message loop until something calls PostQuitMessage on it. False when ten
// seconds of real time pass first.
inline bool RunUntilQuit() {
  const DWORD thread = GetCurrentThreadId();
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool timedOut = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
      timedOut = true;
      PostThreadMessageW(thread, WM_QUIT, 0, 0);
    }
  });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  return !timedOut;
}

// A task that ends RunUntilQuit on the thread that runs it.
inline CefRefPtr<CefTask> QuitTask() {
  return CefCreateClosureTask([] { PostQuitMessage(0); });
}

// Collects what other threads hand in.
template <class T>
class CCollector {
 public:
  void Add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> Values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  size_t Size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace Platform::Cef::Testing
