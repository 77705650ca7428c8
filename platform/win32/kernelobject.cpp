/*
 * Keeps the process's handle table and puts threads to sleep for the dispatcher. The table shares
 * ownership of its objects under a mutex of its own, separate from the dispatcher's lock. Waits
 * are entered with the dispatcher's lock held and give it up while asleep: a layer thread sleeps
 * on its own condition between BeginWait and EndWait, while other threads share one condition.
 * Either way the caller tests its own condition again afterwards.
 */
#include "platform/win32/kernelobject.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/win32/clock.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"

namespace Platform {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<CKernelObject>> objects;
  // Values run 4, 8, 12 and so on. Closing does not give a value back, so a stale handle is not
  // found instead of naming a newer object.
  uintptr_t next = 4;
};

Table& Handles() {
  static Table table;
  return table;
}

}  // namespace

HANDLE CHandleTable::Insert(std::shared_ptr<CKernelObject> object) {
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  const uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

// The returned reference keeps the object alive for the caller even if another thread closes the
// handle meanwhile. An unknown handle gives null.
std::shared_ptr<CKernelObject> CHandleTable::Find(const void* handle) {
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool CHandleTable::Remove(const void* handle) {
  // Declared before the lock guard and so destroyed after it: if this was the last reference, the
  // object's destructor can use the handle table without deadlock.
  std::shared_ptr<CKernelObject> last;  // destroyed outside the table's lock
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  last = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::mutex& CDispatcher::Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::condition_variable& CDispatcher::Condition() {
  static std::condition_variable condition;
  return condition;
}

std::condition_variable& CDispatcher::QuiescenceCondition() {
  static std::condition_variable condition;
  return condition;
}

void CDispatcher::WaitUntil(std::unique_lock<std::mutex>& lock, std::optional<LONGLONG> deadline, const char* what,
                            const std::vector<const CWaitableObject*>& objects) {
  CLayerThread* self = CLayerThread::Current();
  if (!self) {
    // A virtual deadline has no length in real time, so the thread sleeps until it is notified, as
    // it does without a deadline.
    if (!deadline || CClock::IsVirtual()) {
      Condition().wait(lock);
      return;
    }
    const LONGLONG remaining = *deadline - CClock::Now();
    // Counter units are 100 ns: 10000 units left become 1000000 ns, or 1 ms.
    if (remaining > 0) Condition().wait_for(lock, std::chrono::nanoseconds(remaining * 100));
    return;
  }
  if (CLayerThread::CurrentTerminated()) return;
  if (!deadline || CClock::IsVirtual()) {
    self->BeginWait(deadline, what, objects);
    // The flag filters out spurious wake-ups, and a wake-up that came before the sleep began is
    // not lost.
    self->condition_.wait(lock, [self] { return self->woken_; });
    self->EndWait();
    return;
  }
  const LONGLONG remaining = *deadline - CClock::Now();
  if (remaining <= 0) return;
  self->BeginWait(deadline, what, objects);
  self->condition_.wait_for(lock, std::chrono::nanoseconds(remaining * 100), [self] { return self->woken_; });
  self->EndWait();
}

void CDispatcher::WaitBriefly(std::unique_lock<std::mutex>& lock, std::optional<LONGLONG> deadline) {
  CLayerThread* self = CLayerThread::Current();
  if (self && CLayerThread::CurrentTerminated()) return;
  // A poll lasts 2 ms at most. A real deadline 5000 units away shortens it to 0.5 ms; a virtual
  // one does not, since it cannot be measured in real time.
  auto wait = std::chrono::nanoseconds(2000000);
  if (deadline && !CClock::IsVirtual()) {
    const LONGLONG remaining = *deadline - CClock::Now();
    if (remaining <= 0) return;
    wait = std::min(wait, std::chrono::nanoseconds(remaining * 100));
  }
  if (!self) {
    Condition().wait_for(lock, wait);
    return;
  }
  // No objects are listed, because a change made by another process notifies nobody here; the
  // time-out ends the sleep instead.
  self->BeginWait(deadline, "a wait on an object of another process", {});
  self->condition_.wait_for(lock, wait, [self] { return self->woken_; });
  self->EndWait();
}

BOOL CloseHandle(HANDLE handle) {
  if (auto code = CFailureInjection::Take("CloseHandle")) {
    SetLastError(*code);
    return FALSE;
  }
  if (!CHandleTable::Remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace Platform
