/*
 * Carries tasks to the framework's threads through the Windows message queue. Each runner has a
 * Queue with a message-only window on its thread; a post stores the task and sends one message,
 * and the window procedure answers by running the oldest task. Delayed tasks wait in one
 * process-wide map until a timer passes them to PostTask, the same path as direct posts. Posts
 * succeed only between Attach and Close. Each Queue and the delayed map have their own mutex, and
 * neither is held while a task executes.
 */
#include "platform/cef/cef_task.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/cef/frameworkthreads.h"
#include "platform/win32/clock.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "platform/win32/timerqueue.h"

namespace Platform::Cef {
namespace {

constexpr UINT kRunTask = WM_USER + 1;
constexpr wchar_t kWindowClass[] = L"CefTaskRunnerWindow";

class CClosureTask : public CefTask {
 public:
  explicit CClosureTask(std::function<void()> function) : function_(std::move(function)) {}
  void Execute() override {
    if (function_) function_();
  }

 private:
  std::function<void()> function_;
  IMPLEMENT_REFCOUNTING(CClosureTask);
};

}  // namespace

// A thread's tasks: each one is announced by a message to the runner's window on that thread, whose
// procedure runs the oldest task.
class CefTaskRunner::Queue {
 public:
  // Must run on the thread that will pump messages, as a window gets its messages on the thread
  // that made it. The class is registered once per process, and a failed registration is
  // remembered, so later calls fail too.
  bool Attach() {
    static const bool registered = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &Queue::Procedure;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = kWindowClass;
      return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) return false;
    HWND window = CreateWindowExW(0, kWindowClass, kWindowClass, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    // Set before window_ is published: Post sends nothing until then, so the first task message
    // finds its queue.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    std::lock_guard lock(mutex_);
    window_ = window;
    thread_ = GetCurrentThreadId();
    return true;
  }

  // Has to run on the window's own thread, since DestroyWindow fails elsewhere. The leftovers are
  // released when the method returns, after the lock has gone, so a task's destructor may call
  // Post and simply get false.
  void Close() {
    HWND window;
    std::deque<CefRefPtr<CefTask>> leftovers;
    {
      std::lock_guard lock(mutex_);
      window = std::exchange(window_, nullptr);
      leftovers.swap(tasks_);
    }
    if (window) DestroyWindow(window);
  }

  bool Post(CefRefPtr<CefTask> task) {
    std::lock_guard lock(mutex_);
    if (!window_) return false;
    // The lock spans both steps, so when the message cannot be posted the last entry is still this
    // task and pop_back takes back the right one.
    tasks_.push_back(std::move(task));
    if (!PostMessageW(window_, kRunTask, 0, 0)) {
      tasks_.pop_back();
      return false;
    }
    return true;
  }

  DWORD Thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunTask) return DefWindowProcW(window, message, wParam, lParam);
    if (auto* queue = reinterpret_cast<Queue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) queue->RunNext();
    return 0;
  }

  void RunNext() {
    CefRefPtr<CefTask> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task->Execute();
  }

  mutable std::mutex mutex_;
  std::deque<CefRefPtr<CefTask>> tasks_;
  HWND window_ = nullptr;
  DWORD thread_ = 0;
};

namespace {

// Delayed tasks of every runner, by due time and posting order. Each one arms a one-shot timer of the
// process's default timer queue (which ends with the process); whichever timer fires hands every task that
// is due to its runner, in order.
class CDelayedTasks {
 public:
  static CDelayedTasks& Instance() {
    static CDelayedTasks* instance = new CDelayedTasks;  // timer callbacks may run while the process exits
    return *instance;
  }

  bool Add(CefRefPtr<CefTaskRunner> runner, CefRefPtr<CefTask> task, int64_t delayMs) {
    // Stays one below the DWORD maximum, which is INFINITE; longer delays are cut to about 49.7
    // days.
    const auto delay = static_cast<DWORD>(std::min<int64_t>(delayMs, std::numeric_limits<DWORD>::max() - 1));
    // Held until the entry is stored, so a timer that fires at once waits in PostDue and then
    // finds it.
    std::lock_guard lock(mutex_);
    // A millisecond is 10000 clock units, so 250 ms adds 2500000. The running number keeps tasks
    // due at the same moment apart and in posting order.
    const auto key = std::make_pair(CClock::Now() + static_cast<LONGLONG>(delay) * 10000, next_++);
    HANDLE timer = nullptr;
    if (!CreateTimerQueueTimer(&timer, nullptr, &CDelayedTasks::Fire, nullptr, delay, 0, WT_EXECUTEDEFAULT))
      return false;
    entries_.emplace(key, Entry{std::move(runner), std::move(task), timer});
    return true;
  }

  // Drops the waiting tasks of a runner that ended; they are released here, unrun.
  void Drop(const CefTaskRunner* runner) {
    // Declared before the lock so that it is destroyed after it: releasing a task runs its
    // destructor, which may post again.
    std::vector<Entry> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.runner.get() != runner) {
        ++it;
        continue;
      }
      DeleteTimerQueueTimer(nullptr, it->second.timer, nullptr);
      dropped.push_back(std::move(it->second));
      it = entries_.erase(it);
    }
  }

 private:
  using Key = std::pair<LONGLONG, uint64_t>;
  struct Entry {
    CefRefPtr<CefTaskRunner> runner;
    CefRefPtr<CefTask> task;
    HANDLE timer;
  };

  static void Fire(LPVOID, BOOLEAN) { Instance().PostDue(); }

  // Goes by the clock, not by which timer fired. With tasks due at 100 and 105, a timer at 106
  // takes both, 100 first, and deletes both timers.
  void PostDue() {
    std::vector<Entry> due;
    {
      std::lock_guard lock(mutex_);
      const LONGLONG now = CClock::Now();
      while (!entries_.empty() && entries_.begin()->first.first <= now) {
        due.push_back(std::move(entries_.begin()->second));
        entries_.erase(entries_.begin());
        // The null event means no waiting for running callbacks, which could be blocked on this
        // mutex.
        DeleteTimerQueueTimer(nullptr, due.back().timer, nullptr);
      }
    }
    for (Entry& entry : due) entry.runner->PostTask(std::move(entry.task));
  }

  std::mutex mutex_;
  uint64_t next_ = 0;
  std::map<Key, Entry> entries_;
};

}  // namespace

CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> function) {
  return new CClosureTask(std::move(function));
}

CefTaskRunner::CefTaskRunner(CefThreadId threadId) : threadId_(threadId), queue_(std::make_unique<Queue>()) {}

CefTaskRunner::~CefTaskRunner() = default;

bool CefTaskRunner::Attach() { return queue_->Attach(); }

void CefTaskRunner::Close() {
  // Closed first, so a delayed task that PostDue has already taken out is refused instead of
  // queued.
  queue_->Close();
  CDelayedTasks::Instance().Drop(this);
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() { return CFrameworkThreads::FindCurrent(); }

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) { return CFrameworkThreads::Find(threadId); }

bool CefTaskRunner::BelongsToCurrentThread() const { return queue_->Thread() == GetCurrentThreadId(); }

bool CefTaskRunner::BelongsToThread(CefThreadId threadId) const { return threadId == threadId_; }

bool CefTaskRunner::PostTask(CefRefPtr<CefTask> task) { return task && queue_->Post(std::move(task)); }

bool CefTaskRunner::PostDelayedTask(CefRefPtr<CefTask> task, int64_t delayMs) {
  if (!task) return false;
  if (delayMs <= 0) return PostTask(std::move(task));
  // A runner no longer registered may already have been through Drop, and a new entry would hold
  // it and the task until a timer fires.
  if (CFrameworkThreads::Find(threadId_).get() != this) return false;
  return CDelayedTasks::Instance().Add(this, std::move(task), delayMs);
}

bool CefCurrentlyOn(CefThreadId threadId) {
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(threadId);
  return runner && runner->BelongsToCurrentThread();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(threadId);
  return runner && runner->PostTask(std::move(task));
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delayMs) {
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(threadId);
  return runner && runner->PostDelayedTask(std::move(task), delayMs);
}

}  // namespace Platform::Cef
