#include "platform/win32/timerqueue.h"

#include <future>
#include <map>
#include <memory>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"

namespace Platform {
namespace {

constexpr LONGLONG kPerMillisecond = 10000;

// A timer's handle value; the timer itself lives in its queue.
class CTimerHandle : public CKernelObject {};

struct Timer {
  WAITORTIMERCALLBACK callback;
  LPVOID parameter;
  LONGLONG due;
  LONGLONG period;
  bool expired = false;  // a one-shot timer that has fired
};

// All state is guarded by the dispatcher's lock, so that moving virtual time wakes the worker.
class CTimerQueueObject : public CKernelObject {
 public:
  std::map<HANDLE, Timer> timers;
  HANDLE running = nullptr;  // timer whose callback runs now
  std::thread::id worker;
  bool ending = false;

  static void Run(std::shared_ptr<CTimerQueueObject> self, CLayerThreadScope scope, std::promise<void> entered) {
    scope.Enter();
    entered.set_value();
    std::unique_lock lock(CDispatcher::Mutex());
    while (!self->ending) {
      auto next = self->timers.end();
      for (auto it = self->timers.begin(); it != self->timers.end(); ++it)
        if (!it->second.expired && (next == self->timers.end() || it->second.due < next->second.due)) next = it;
      if (next == self->timers.end()) {
        CDispatcher::WaitUntil(lock, std::nullopt, "a timer queue without timers");
        continue;
      }
      if (!CClock::IsDue(next->second.due)) {
        CDispatcher::WaitUntil(lock, next->second.due, "a timer queue");
        continue;
      }
      Timer& timer = next->second;
      if (timer.period > 0)
        timer.due += timer.period;
      else
        timer.expired = true;
      self->running = next->first;
      const WAITORTIMERCALLBACK callback = timer.callback;
      LPVOID parameter = timer.parameter;
      lock.unlock();
      callback(parameter, TRUE);
      lock.lock();
      self->running = nullptr;
      CDispatcher::NotifyAll();
    }
    CDispatcher::NotifyAll();
  }
};

// Starts the queue's worker; it is detached unless the caller keeps it.
std::shared_ptr<CTimerQueueObject> StartQueue(std::thread* keep = nullptr) {
  auto queue = std::make_shared<CTimerQueueObject>();
  std::promise<void> entered;
  std::future<void> started = entered.get_future();
  std::thread worker(&CTimerQueueObject::Run, queue, CLayerThreadScope(), std::move(entered));
  {
    std::lock_guard lock(CDispatcher::Mutex());
    queue->worker = worker.get_id();
  }
  // The worker's thread-local state is registered before anyone can join it. Registering takes the dynamic
  // loader's lock, which a module's unload holds while its destructors join the default queue's worker.
  started.wait();
  if (keep)
    *keep = std::move(worker);
  else
    worker.detach();
  return queue;
}

// The default queue lives until the process exits; its worker is ended and joined then, before the
// dispatcher's condition (made first) is destroyed.
struct DefaultQueueHolder {
  DefaultQueueHolder() {
    {
      std::lock_guard lock(CDispatcher::Mutex());
      CDispatcher::NotifyAll();
    }
    queue = StartQueue(&worker);
  }
  ~DefaultQueueHolder() {
    {
      std::lock_guard lock(CDispatcher::Mutex());
      queue->ending = true;
      CDispatcher::NotifyAll();
    }
    if (worker.get_id() != std::this_thread::get_id()) worker.join();
    else worker.detach();
  }
  std::shared_ptr<CTimerQueueObject> queue;
  std::thread worker;
};

std::shared_ptr<CTimerQueueObject> DefaultQueue() {
  static DefaultQueueHolder holder;
  return holder.queue;
}

std::shared_ptr<CTimerQueueObject> FindQueue(HANDLE timerQueue) {
  if (!timerQueue) return DefaultQueue();
  return CHandleTable::FindAs<CTimerQueueObject>(timerQueue);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Waits, under the dispatcher's lock, until `timer`'s callback does not run on another thread.
// False when the calling thread is that callback.
bool WaitForCallback(std::unique_lock<std::mutex>& lock, CTimerQueueObject& queue, HANDLE timer) {
  if (queue.running == timer && queue.worker == std::this_thread::get_id()) return false;
  while (queue.running == timer) CDispatcher::WaitUntil(lock, std::nullopt, "a timer's running callback");
  return true;
}

bool WaitForAnyCallback(std::unique_lock<std::mutex>& lock, CTimerQueueObject& queue) {
  if (queue.running && queue.worker == std::this_thread::get_id()) return false;
  while (queue.running) CDispatcher::WaitUntil(lock, std::nullopt, "a timer queue's running callback");
  return true;
}

// Sets `event` (when it is an event) once `done` holds; runs on a helper thread when it does not yet.
template <typename Done>
void SignalWhen(std::shared_ptr<CTimerQueueObject> queue, HANDLE event, Done done) {
  if (!event || event == INVALID_HANDLE_VALUE) return;
  std::thread([queue, event, done, scope = CLayerThreadScope()]() mutable {
    scope.Enter();
    {
      std::unique_lock lock(CDispatcher::Mutex());
      while (!done(*queue)) CDispatcher::WaitUntil(lock, std::nullopt, "a timer's running callback");
    }
    SetEvent(event);
  }).detach();
}

}  // namespace

HANDLE CreateTimerQueue() {
  if (auto code = CFailureInjection::Take("CreateTimerQueue")) {
    SetLastError(*code);
    return nullptr;
  }
  return CHandleTable::Insert(StartQueue());
}

BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, LPVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags) {
  if (auto code = CFailureInjection::Take("CreateTimerQueueTimer")) return Fail(*code);
  if (!newTimer || !callback) return Fail(ERROR_INVALID_PARAMETER);
  auto queue = FindQueue(timerQueue);
  if (!queue) return Fail(ERROR_INVALID_HANDLE);
  HANDLE handle = CHandleTable::Insert(std::make_shared<CTimerHandle>());
  std::lock_guard lock(CDispatcher::Mutex());
  if (queue->ending) {
    CHandleTable::Remove(handle);
    return Fail(ERROR_INVALID_HANDLE);
  }
  queue->timers[handle] = Timer{callback, parameter, CClock::Now() + static_cast<LONGLONG>(dueTime) * kPerMillisecond,
                                static_cast<LONGLONG>(period) * kPerMillisecond};
  *newTimer = handle;
  CDispatcher::NotifyAll();
  return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent) {
  if (auto code = CFailureInjection::Take("DeleteTimerQueueTimer")) return Fail(*code);
  auto queue = FindQueue(timerQueue);
  if (!queue) return Fail(ERROR_INVALID_HANDLE);
  bool stillRunning = false;
  {
    std::unique_lock lock(CDispatcher::Mutex());
    if (queue->timers.erase(timer) == 0) return Fail(ERROR_INVALID_PARAMETER);
    CDispatcher::NotifyAll();
    if (completionEvent == INVALID_HANDLE_VALUE)
      stillRunning = !WaitForCallback(lock, *queue, timer);
    else
      stillRunning = queue->running == timer;
  }
  CHandleTable::Remove(timer);
  SignalWhen(queue, completionEvent, [timer](const CTimerQueueObject& q) { return q.running != timer; });
  return stillRunning ? Fail(ERROR_IO_PENDING) : TRUE;
}

BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent) {
  if (auto code = CFailureInjection::Take("DeleteTimerQueueEx")) return Fail(*code);
  auto queue = timerQueue ? CHandleTable::FindAs<CTimerQueueObject>(timerQueue) : nullptr;
  if (!queue) return Fail(ERROR_INVALID_HANDLE);
  CHandleTable::Remove(timerQueue);
  std::map<HANDLE, Timer> cancelled;
  bool stillRunning = false;
  {
    std::unique_lock lock(CDispatcher::Mutex());
    queue->ending = true;
    cancelled.swap(queue->timers);
    CDispatcher::NotifyAll();
    if (completionEvent == INVALID_HANDLE_VALUE)
      stillRunning = !WaitForAnyCallback(lock, *queue);
    else
      stillRunning = queue->running != nullptr;
  }
  for (auto& [handle, timer] : cancelled) CHandleTable::Remove(handle);
  SignalWhen(queue, completionEvent, [](const CTimerQueueObject& q) { return q.running == nullptr; });
  return stillRunning ? Fail(ERROR_IO_PENDING) : TRUE;
}

}  // namespace Platform
