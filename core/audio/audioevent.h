#pragma once

#include "platform/win32/types.h"

namespace Kestrune::Audio {

// An unnamed auto-reset event, unsignalled, closed with its owner. Creation failure throws CException
// "CreateEvent() failed with %d" with the system error (kind 3).
class CAudioEvent {
 public:
  CAudioEvent();
  ~CAudioEvent();
  CAudioEvent(const CAudioEvent&) = delete;
  CAudioEvent& operator=(const CAudioEvent&) = delete;

  const Platform::HANDLE& Get() const { return handle_; }
  void Set() const;

 private:
  Platform::HANDLE handle_;
};

}  // namespace Kestrune::Audio
