#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/win32/types.h"

namespace Kestrune::Aax {

// A mutex that knows its owner: the owning thread's Lock answers false without waiting, and only the owner's
// Unlock releases it. Holders pair the two through CScopedOwnerLock, so that a thread holding the mutex can
// enter again and only its outermost guard releases it.
class AAX_COwnerMutex {
 public:
  // An unnamed, free mutex; when the system refuses one, Lock answers false and Unlock does nothing, so the
  // guarded code runs without exclusion.
  AAX_COwnerMutex();
  ~AAX_COwnerMutex();
  AAX_COwnerMutex(const AAX_COwnerMutex&) = delete;
  AAX_COwnerMutex& operator=(const AAX_COwnerMutex&) = delete;

  // False without a mutex or for the thread that holds it; otherwise waits, becomes the owner and answers true.
  bool Lock();
  // Only for the owner: clears the owner and releases the mutex.
  void Unlock();

 private:
  struct State {
    std::atomic<uint32_t> owner{0};  // thread id, 0 when nobody holds it
    Platform::HANDLE mutex = nullptr;
  };
  std::unique_ptr<State> state_;
};

// Locks for its scope, unlocking only when its own Lock took the mutex.
class CScopedOwnerLock {
 public:
  explicit CScopedOwnerLock(AAX_COwnerMutex& mutex) : mutex_(mutex), locked_(mutex.Lock()) {}
  ~CScopedOwnerLock() {
    if (locked_) mutex_.Unlock();
  }
  CScopedOwnerLock(const CScopedOwnerLock&) = delete;
  CScopedOwnerLock& operator=(const CScopedOwnerLock&) = delete;

 private:
  AAX_COwnerMutex& mutex_;
  bool locked_;
};

}  // namespace Kestrune::Aax
