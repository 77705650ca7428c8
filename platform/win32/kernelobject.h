#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {

// Anything a HANDLE (or HKEY) can refer to.
class CKernelObject {
 public:
  virtual ~CKernelObject() = default;
};

// A kernel object the wait functions accept. Both calls run under the dispatcher's lock.
class CWaitableObject : public CKernelObject {
 public:
  virtual bool IsSignaled(DWORD threadId) const = 0;
  // Takes the object for a satisfied wait (an auto-reset event resets, a mutex gets its owner).
  // Returns true when the object was abandoned by its previous owner.
  virtual bool Acquire(DWORD threadId) = 0;
  // Tests and takes in one step: nothing when not signalled, else what Acquire returns. Objects whose
  // state lives in another process (named mutexes) take here atomically.
  virtual std::optional<bool> TryAcquire(DWORD threadId) {
    if (!IsSignaled(threadId)) return std::nullopt;
    return Acquire(threadId);
  }
  // True when another process can change the state: waits then poll, since no one in this process notifies.
  virtual bool IsCrossProcess() const { return false; }
};

// The process's handle table: handle values are small multiples of 4, never null.
class CHandleTable {
 public:
  static HANDLE Insert(std::shared_ptr<CKernelObject> object);
  static std::shared_ptr<CKernelObject> Find(const void* handle);
  template <class T>
  static std::shared_ptr<T> FindAs(const void* handle) {
    return std::dynamic_pointer_cast<T>(Find(handle));
  }
  static bool Remove(const void* handle);
};

class CLayerThread;

// The one lock under which waitable objects change state, and the waits that sleep under it. Whoever
// changes a state notifies the waiters that may care, with the lock held, in the same hold as the change:
// every layer thread sleeps on a condition of its own, so that a change wakes only those it concerns. This
// is what lets CQuiescence tell when the process is quiescent.
class CDispatcher {
 public:
  static std::mutex& Mutex();
  // Wakes every waiter: after a change any of them may care about.
  static void NotifyAll();
  // Wakes the threads waiting on `object` (and every waiter outside the layer).
  static void NotifyWaitersOf(const CWaitableObject* object);
  // Wakes one layer thread, whose own conditions changed.
  static void NotifyThread(CLayerThread* thread);
  // Wakes the waiters with a time-out, after the clock moved.
  static void NotifyTimeWaiters();
  // Sleeps until woken, or until `deadline` (100 ns counter units) is due. May wake early. `objects` are
  // what the wait is for (NotifyWaitersOf wakes it); `what` names the wait in the quiescence watchdog's
  // report. A terminated thread does not sleep.
  static void WaitUntil(std::unique_lock<std::mutex>& lock, std::optional<LONGLONG> deadline,
                        const char* what = "a wait", const std::vector<const CWaitableObject*>& objects = {});
  // Sleeps a few real milliseconds at most (bounded by `deadline` on real time): the poll of waits on
  // objects that other processes change.
  static void WaitBriefly(std::unique_lock<std::mutex>& lock, std::optional<LONGLONG> deadline);

  // Notified whenever a layer thread begins a wait or stops being counted.
  static std::condition_variable& QuiescenceCondition();

 private:
  // Where waiters outside the layer sleep.
  static std::condition_variable& Condition();
};

BOOL CloseHandle(HANDLE handle);

}  // namespace Platform
