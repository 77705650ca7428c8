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

// The handle of a new event (or of a kind of event) made by `call`: its injected failure first, then a name,
// which fails with ERROR_NOT_SUPPORTED until named objects exist.
HANDLE InsertUnnamedEvent(const char* call, LPCWSTR name, std::shared_ptr<CEvent> event);

// Unnamed events only.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

}  // namespace Platform
