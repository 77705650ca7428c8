#pragma once

#include "platform/win32/kernelobject.h"

namespace Platform {

// A manual-reset or auto-reset event.
class CEvent : public CWaitableObject {
 public:
  CEvent(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
  bool IsSignaled(DWORD) const override { return signaled_; }
  bool Acquire(DWORD) override {
    if (!manualReset_) signaled_ = false;
    return false;
  }
  void Set(bool signaled) { signaled_ = signaled; }

 private:
  const bool manualReset_;
  bool signaled_;
};

// Unnamed events only; a name fails with ERROR_NOT_SUPPORTED until named objects exist.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

}  // namespace Platform
