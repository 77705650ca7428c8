/*
 * Wraps a Win32 mutex with the holder's thread id, so that Lock can turn away a thread that
 * already holds it.
 */
#include "plugin/aax/aax_cownermutex.h"

#include "platform/win32/mutex.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Aax {

AAX_COwnerMutex::AAX_COwnerMutex() {
  Platform::HANDLE mutex = Platform::CreateMutexW(nullptr, Platform::FALSE, nullptr);
  if (mutex == nullptr) return;
  state_ = std::make_unique<State>();
  state_->mutex = mutex;
}

AAX_COwnerMutex::~AAX_COwnerMutex() {
  if (state_) Platform::CloseHandle(state_->mutex);
}

bool AAX_COwnerMutex::Lock() {
  if (!state_) return false;
  const Platform::DWORD self = Platform::GetCurrentThreadId();
  // Only this thread ever stores its own id, so the test needs no lock.
  if (state_->owner.load() == self) return false;
  Platform::WaitForSingleObject(state_->mutex, Platform::INFINITE);
  state_->owner.store(self);
  return true;
}

void AAX_COwnerMutex::Unlock() {
  if (!state_ || state_->owner.load() != Platform::GetCurrentThreadId()) return;
  // Cleared while still holding the mutex; afterwards it could erase the next owner's id.
  state_->owner.store(0);
  Platform::ReleaseMutex(state_->mutex);
}

}  // namespace Kestrune::Aax
