#pragma once

#include <string>

#include "platform/win32/messagewindow.h"

namespace Kestrune {

// A registered window class of the executable's module (procedure, module and name only); unregistered
// when dropped. Throws "RegisterClassEx() failed with %d" (kind 3), also while the name is registered.
class CIPCWindowClass {
 public:
  CIPCWindowClass(const std::wstring& className, Platform::WNDPROC procedure);
  ~CIPCWindowClass();
  CIPCWindowClass(const CIPCWindowClass&) = delete;
  CIPCWindowClass& operator=(const CIPCWindowClass&) = delete;

  const std::wstring& GetName() const { return name_; }

 private:
  std::wstring name_;
};

}  // namespace Kestrune
