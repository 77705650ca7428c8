#include "core/shared/ipcwindowclass.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"

namespace Kestrune {

CIPCWindowClass::CIPCWindowClass(const std::wstring& className, Platform::WNDPROC procedure) : name_(className) {
  Platform::WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = Platform::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name_.c_str();
  if (!Platform::RegisterClassExW(&windowClass))
    throw CException(FormatString("RegisterClassEx() failed with %d", static_cast<int>(Platform::GetLastError())),
                     UnexpectedError);
}

CIPCWindowClass::~CIPCWindowClass() { Platform::UnregisterClassW(name_.c_str(), Platform::GetModuleHandleW(nullptr)); }

}  // namespace Kestrune
