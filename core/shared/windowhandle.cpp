#include "core/shared/windowhandle.h"

#include "platform/win32/messagewindow.h"

namespace Kestrune {

void CWindowHandle::Reset(Platform::HWND window) {
  if (window_) Platform::DestroyWindow(window_);
  window_ = window;
}

}  // namespace Kestrune
