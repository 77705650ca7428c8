#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win32/types.h"

namespace AurelayCore {

// A one-shot or periodic timer on the process-wide timer queue. Setting the callback, the one-shot flag or
// the interval stops a running timer first. The callback runs on the queue's worker thread.
class Timer {
 public:
  Timer() = default;
  // Stops the timer and waits for a running callback (unless destroyed from inside it), so that no callback
  // runs after its owner is gone.
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetCallback(std::function<void()> callback);
  void SetOneShot(bool oneShot);
  void SetInterval(Platform::DWORD milliseconds);

  // One-shot: due after the interval; periodic: due after the interval and every interval after that.
  // Restarts a running timer. Throws CException when the platform refuses the timer.
  void Start();
  // Forgets the timer; a callback already running is not waited for (the destructor waits for it).
  void Stop();
  bool IsRunning() const { return timer_ != nullptr; }

 private:
  static void Fire(void* parameter, unsigned char);
  void Forget(bool waitForCallback);

  std::shared_ptr<std::function<void()>> callback_;
  bool oneShot_ = true;
  Platform::DWORD interval_ = 0;
  Platform::HANDLE timer_ = nullptr;
  uint64_t id_ = 0;  // key of this start in the process-wide map
};

}  // namespace AurelayCore
