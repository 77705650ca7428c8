#include "core/shared/timerqueue.h"

#include <cmath>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/timerqueue.h"

namespace Kestrune {

using namespace Platform;

CTimerQueue::CTimerQueue() {
  queue_ = CreateTimerQueue();
  if (!queue_) throw CException(FormatString("CreateTimerQueue() failed with %d", GetLastError()), UnexpectedError);
}

CTimerQueue::~CTimerQueue() {
  DeleteTimerQueueEx(queue_, INVALID_HANDLE_VALUE);
}

HANDLE CTimerQueue::AddTimer(float delayMs, Callback callback) {
  const DWORD due = delayMs > 0 ? static_cast<DWORD>(std::lround(delayMs)) : 0;
  auto entry = std::make_unique<Entry>(Entry{this, nullptr, std::move(callback)});
  std::lock_guard lock(mutex_);  // held until the entry is remembered, so that Fire finds it
  HANDLE timer = nullptr;
  if (!CreateTimerQueueTimer(&timer, queue_, &CTimerQueue::Fire, entry.get(), due, 0, WT_EXECUTEDEFAULT)) {
    g_Logger.Print(LogLevel::Error, "CreateTimerQueueTimer() failed with %d", GetLastError());
    return nullptr;
  }
  entry->handle = timer;
  timers_[timer] = std::move(entry);
  return timer;
}

void CTimerQueue::CancelTimer(HANDLE timer) {
  std::unique_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    entry = std::move(it->second);
    timers_.erase(it);
  }
  // Keeps the entry alive until a running callback has returned.
  DeleteTimerQueueTimer(queue_, timer, INVALID_HANDLE_VALUE);
}

// The entry stays valid while this runs: either it is taken here, or CancelTimer waits for the return.
void CTimerQueue::Fire(void* parameter, unsigned char) {
  auto* pending = static_cast<Entry*>(parameter);
  CTimerQueue* owner = pending->owner;
  std::unique_ptr<Entry> entry;
  {
    std::lock_guard lock(owner->mutex_);
    auto it = owner->timers_.find(pending->handle);
    if (it == owner->timers_.end()) return;
    entry = std::move(it->second);
    owner->timers_.erase(it);
  }
  DeleteTimerQueueTimer(owner->queue_, entry->handle, nullptr);
  try {
    entry->callback(entry->handle);  // may destroy the owner: nothing of it is used afterwards
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

}  // namespace Kestrune
