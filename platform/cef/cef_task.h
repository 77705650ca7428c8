#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_check.h"

// Task runners of the framework's named threads. The browser process has TID_UI (the thread that started
// the framework) and the five threads after it; a render process has TID_RENDERER (its main thread) alone
// (see CFrameworkThreads). Each thread's tasks are posted items of its message queue, so they run in one
// order with its window messages. Posting works from any thread; it fails for a thread this process lacks
// and after the framework stopped. Delayed tasks run when due on the platform clock (due time, then posting
// order). A task is released on the thread that ran it; tasks left when the framework stops are released
// without running.

namespace Platform::Cef {

enum cef_thread_id_t {
  TID_UI = 0,
  TID_FILE_BACKGROUND = 1,
  TID_FILE_USER_VISIBLE = 2,
  TID_FILE_USER_BLOCKING = 3,
  TID_PROCESS_LAUNCHER = 4,
  TID_IO = 5,
  TID_RENDERER = 6,
};
using CefThreadId = cef_thread_id_t;

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// A task that runs `function`.
CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> function);

class CefTaskRunner : public CefBaseRefCounted {
 public:
  // Null on a thread that is not one of the framework's.
  static CefRefPtr<CefTaskRunner> GetForCurrentThread();
  // Null for a thread this process lacks, or once the framework stopped.
  static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId threadId);

  bool IsSame(CefRefPtr<CefTaskRunner> that) const { return that.get() == this; }
  bool BelongsToCurrentThread() const;
  bool BelongsToThread(CefThreadId threadId) const;
  bool PostTask(CefRefPtr<CefTask> task);
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delayMs);

 private:
  friend class CFrameworkThreads;
  class Queue;
  explicit CefTaskRunner(CefThreadId threadId);
  ~CefTaskRunner() override;
  // On the runner's own thread: binds the runner to it (false when its queue cannot be made), and ends it:
  // later posts fail and the tasks not run are released.
  bool Attach();
  void Close();

  const CefThreadId threadId_;
  const std::unique_ptr<Queue> queue_;
  IMPLEMENT_REFCOUNTING(CefTaskRunner);
};

bool CefCurrentlyOn(CefThreadId threadId);
bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delayMs);

}  // namespace Platform::Cef

#define CEF_REQUIRE_UI_THREAD()                                                                     \
  (::Platform::Cef::CefCurrentlyOn(::Platform::Cef::TID_UI) ? static_cast<void>(0)                  \
                                                             : ::Platform::Cef::CheckFailed("CefCurrentlyOn(TID_UI)"))
#define CEF_REQUIRE_IO_THREAD()                                                                     \
  (::Platform::Cef::CefCurrentlyOn(::Platform::Cef::TID_IO) ? static_cast<void>(0)                  \
                                                             : ::Platform::Cef::CheckFailed("CefCurrentlyOn(TID_IO)"))
#define CEF_REQUIRE_RENDERER_THREAD()                                                  \
  (::Platform::Cef::CefCurrentlyOn(::Platform::Cef::TID_RENDERER)                      \
       ? static_cast<void>(0)                                                          \
       : ::Platform::Cef::CheckFailed("CefCurrentlyOn(TID_RENDERER)"))
