#include "platform/win32/wait.h"

#include <algorithm>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"

namespace Platform {
namespace {

DWORD Fail(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

// The wait's outcome if it is satisfied now, else nothing. Runs under the dispatcher's lock.
std::optional<DWORD> TrySatisfy(std::vector<std::shared_ptr<CWaitableObject>>& objects, bool waitAll, DWORD self) {
  if (!waitAll) {
    for (size_t i = 0; i < objects.size(); ++i) {
      const auto abandoned = objects[i]->TryAcquire(self);
      if (!abandoned) continue;
      return static_cast<DWORD>((*abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
    }
    return std::nullopt;
  }
  for (auto& object : objects)
    if (!object->IsSignaled(self)) return std::nullopt;
  bool abandoned = false;
  for (auto& object : objects) abandoned = object->Acquire(self) || abandoned;
  return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (auto code = CFailureInjection::Take("WaitForSingleObject")) return Fail(*code);
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (auto code = CFailureInjection::Take("WaitForMultipleObjects")) return Fail(*code);
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::shared_ptr<CWaitableObject>> objects;
  bool crossProcess = false;
  for (DWORD i = 0; i < count; ++i) {
    auto object = CHandleTable::FindAs<CWaitableObject>(handles[i]);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
      return Fail(ERROR_INVALID_PARAMETER);
    // Taking several objects of other processes at once cannot be made atomic here.
    if (waitAll && object->IsCrossProcess()) return Fail(ERROR_NOT_SUPPORTED);
    crossProcess = crossProcess || object->IsCrossProcess();
    objects.push_back(std::move(object));
  }
  const DWORD self = GetCurrentThreadId();
  std::vector<const CWaitableObject*> waitedFor;
  for (const auto& object : objects) waitedFor.push_back(object.get());
  std::unique_lock lock(CDispatcher::Mutex());
  std::optional<LONGLONG> deadline;
  if (milliseconds != INFINITE) deadline = CClock::Now() + static_cast<LONGLONG>(milliseconds) * 10000;
  for (;;) {
    // A terminated thread is never again let through a wait.
    if (CLayerThread::CurrentTerminated()) return Fail(ERROR_INVALID_HANDLE);
    if (auto result = TrySatisfy(objects, waitAll != FALSE, self)) return *result;
    if (milliseconds == 0 || (deadline && CClock::IsDue(*deadline))) return WAIT_TIMEOUT;
    if (crossProcess)
      CDispatcher::WaitBriefly(lock, deadline);
    else
      CDispatcher::WaitUntil(lock, deadline, "WaitForMultipleObjects", waitedFor);
  }
}

}  // namespace Platform
