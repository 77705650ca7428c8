/*
 * Creates unnamed events and changes their state through handles. A call first lets an injected
 * failure answer, then either puts a new event into the handle table or finds one there and
 * changes it under the dispatcher's lock.
 */
#include "platform/win32/event.h"

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

BOOL ChangeState(const char* facility, HANDLE handle, bool signaled) {
  if (auto code = CFailureInjection::Take(facility)) {
    SetLastError(*code);
    return FALSE;
  }
  auto event = CHandleTable::FindAs<CEvent>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The change and its notification share one hold of the lock, so a waiter cannot test the old
  // state and then sleep through the wake-up. A reset notifies nobody, since it satisfies no wait.
  std::lock_guard lock(CDispatcher::Mutex());
  event->Set(signaled);
  if (signaled) CDispatcher::NotifyWaitersOf(event.get());
  return TRUE;
}

}  // namespace

HANDLE InsertUnnamedEvent(const char* call, LPCWSTR name, std::shared_ptr<CEvent> event) {
  if (auto code = CFailureInjection::Take(call)) {
    SetLastError(*code);
    return nullptr;
  }
  if (name && *name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return CHandleTable::Insert(std::move(event));
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return InsertUnnamedEvent("CreateEventW", name, std::make_shared<CEvent>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) { return ChangeState("SetEvent", event, true); }
BOOL ResetEvent(HANDLE event) { return ChangeState("ResetEvent", event, false); }

}  // namespace Platform
