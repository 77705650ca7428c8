#pragma once

#include "platform/win32/types.h"

namespace Kestrune {

// Owner of one window; destroys it (result ignored) when dropped.
class CWindowHandle {
 public:
  CWindowHandle() = default;
  ~CWindowHandle() { Reset(); }
  CWindowHandle(const CWindowHandle&) = delete;
  CWindowHandle& operator=(const CWindowHandle&) = delete;

  void Reset(Platform::HWND window = nullptr);
  Platform::HWND Get() const { return window_; }

 private:
  Platform::HWND window_ = nullptr;
};

}  // namespace Kestrune
