#include "platform/win32/waitabletimer.h"

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/timerqueue.h"

namespace Platform {
namespace {

// An event that a timer of the default timer queue signals.
class CWaitableTimer : public CEvent {
 public:
  using CEvent::CEvent;
  ~CWaitableTimer() override { Disarm(); }

  // Waits for a running signal to end, so that none comes after.
  void Disarm() {
    if (queueTimer_) DeleteTimerQueueTimer(nullptr, queueTimer_, INVALID_HANDLE_VALUE);
    queueTimer_ = nullptr;
  }
  bool Arm(HANDLE self, DWORD dueMs, DWORD periodMs) {
    Disarm();
    {
      std::lock_guard lock(CDispatcher::Mutex());
      Set(false);
    }
    return CreateTimerQueueTimer(&queueTimer_, nullptr, &Fire, self, dueMs, periodMs, WT_EXECUTEDEFAULT) != FALSE;
  }

 private:
  static void Fire(LPVOID handle, BOOLEAN) {
    auto timer = CHandleTable::FindAs<CWaitableTimer>(handle);
    if (!timer) return;
    std::lock_guard lock(CDispatcher::Mutex());
    timer->Set(true);
    CDispatcher::NotifyWaitersOf(timer.get());
  }

  HANDLE queueTimer_ = nullptr;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD DueMilliseconds(LONGLONG due) {
  LONGLONG ticks = due < 0 ? -due : due - static_cast<LONGLONG>(CClock::SystemNow());
  if (ticks < 0) ticks = 0;
  return static_cast<DWORD>((ticks + 9999) / 10000);
}

}  // namespace

HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCWSTR name) {
  return InsertUnnamedEvent("CreateWaitableTimerW", name, std::make_shared<CWaitableTimer>(manualReset != FALSE, false));
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, void* completionRoutine, LPVOID,
                      BOOL) {
  if (auto code = CFailureInjection::Take("SetWaitableTimer")) return Fail(*code);
  auto object = CHandleTable::FindAs<CWaitableTimer>(timer);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!dueTime || period < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (completionRoutine) return Fail(ERROR_NOT_SUPPORTED);
  if (!object->Arm(timer, DueMilliseconds(dueTime->QuadPart), static_cast<DWORD>(period))) return Fail(GetLastError());
  return TRUE;
}

BOOL CancelWaitableTimer(HANDLE timer) {
  auto object = CHandleTable::FindAs<CWaitableTimer>(timer);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  object->Disarm();
  return TRUE;
}

}  // namespace Platform
