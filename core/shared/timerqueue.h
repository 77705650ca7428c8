#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/types.h"

namespace Kestrune {

// One timer queue of its own with one-shot timers.
class CTimerQueue {
 public:
  using Callback = std::function<void(Platform::HANDLE timer)>;

  // Throws CException "CreateTimerQueue() failed with %d" (UnexpectedError).
  CTimerQueue();
  // Cancels the pending timers and waits for a running callback, except when called from that callback.
  ~CTimerQueue();
  CTimerQueue(const CTimerQueue&) = delete;
  CTimerQueue& operator=(const CTimerQueue&) = delete;

  // A one-shot timer after `delayMs` (rounded to whole milliseconds, negative as 0); null on failure.
  // The callback runs on the queue's thread with the handle, after the timer has been forgotten.
  Platform::HANDLE AddTimer(float delayMs, Callback callback);
  // Deletes a remembered timer and waits for its running callback; other handles and null are ignored.
  void CancelTimer(Platform::HANDLE timer);

 private:
  struct Entry {
    CTimerQueue* owner;
    Platform::HANDLE handle;
    Callback callback;
  };
  static void Fire(void* parameter, unsigned char);

  Platform::HANDLE queue_ = nullptr;
  std::mutex mutex_;
  std::map<Platform::HANDLE, std::unique_ptr<Entry>> timers_;
};

}  // namespace Kestrune
