#include "core/shared/ipcmessagesender.h"

#include <cstring>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/ipcmessage.h"
#include "core/shared/remotehandle.h"
#include "core/shared/textconversion.h"
#include "platform/win32/clock.h"
#include "platform/win32/filemapping.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/processobject.h"

namespace Kestrune {

using namespace Platform;

namespace {

[[noreturn]] void Raise(const char* call, DWORD error = GetLastError()) {
  throw CException(FormatString("%s failed with %d", call, static_cast<int>(error)), UnexpectedError);
}

// Closes a local handle when dropped.
struct CLocalHandle {
  HANDLE handle;
  ~CLocalHandle() {
    if (handle) CloseHandle(handle);
  }
};

}  // namespace

CIPCMessageSender::CIPCMessageSender(std::wstring targetClass, std::string ownName)
    : targetClass_(std::move(targetClass)), ownName_(std::move(ownName)) {}

CIPCMessageSender::CIPCMessageSender(std::wstring targetClass, std::string ownName, int applicationNumber,
                                     IApplicationLauncher& launcher)
    : targetClass_(std::move(targetClass)),
      ownName_(std::move(ownName)),
      applicationNumber_(applicationNumber),
      launcher_(&launcher) {}

void CIPCMessageSender::FindTargetWindow() {
  auto look = [this] { return FindWindowExW(HWND_MESSAGE, nullptr, targetClass_.c_str(), nullptr); };
  window_ = look();
  if (!window_ && applicationNumber_) {
    if (launcher_->IsApplicationRunning(*applicationNumber_))
      throw CException(FormatString("Application %d is already running", *applicationNumber_), UnexpectedError);
    launcher_->LaunchApplication(*applicationNumber_, std::string());
    for (DWORD delay : {0u, 1000u, 1500u, 2000u}) {
      if (delay) Sleep(delay);
      if ((window_ = look())) break;
    }
  }
  if (!window_) {
    const int error = static_cast<int>(GetLastError());
    throw CException(FormatString("FindWindowEx(HWND_MESSAGE, NULL, \"%s\", NULL) failed with %d",
                                  WideToUtf8(targetClass_).c_str(), error),
                     UnexpectedError);
  }
  processId_ = 0;
  GetWindowThreadProcessId(window_, &processId_);
}

std::optional<LRESULT> CIPCMessageSender::Deliver(UINT code, HANDLE mapping, const char*& failedCall, DWORD& error) {
  CRemoteHandle remote;
  remote.process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId_);
  if (!remote.process)
    failedCall = "OpenProcess()";
  else if (!DuplicateHandle(GetCurrentProcess(), mapping, remote.process, &remote.handle, FILE_MAP_WRITE, FALSE, 0))
    failedCall = "DuplicateHandle()";
  if (failedCall) {
    error = GetLastError();
    return std::nullopt;
  }
  AllowSetForegroundWindow(processId_);
  const LRESULT result = SendMessageW(window_, code, 0, reinterpret_cast<LPARAM>(remote.handle));
  error = GetLastError();
  return result;
}

LRESULT CIPCMessageSender::Send(UINT code, const std::string& data) {
  const bool cached = window_ != nullptr;
  if (!cached) FindTargetWindow();
  const std::string text = CIPCMessage(ownName_, data).ToString();
  CLocalHandle mapping{CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          static_cast<DWORD>(text.size() + 1), nullptr)};
  if (!mapping.handle) Raise("CreateFileMapping()");
  void* view = MapViewOfFile(mapping.handle, FILE_MAP_WRITE, 0, 0, text.size() + 1);
  if (!view) Raise("MapViewOfFile()");
  std::memcpy(view, text.c_str(), text.size() + 1);
  if (!UnmapViewOfFile(view))
    throw CException(FormatString("UnmapViewOfFile(%p) failed with %d", view, static_cast<int>(GetLastError())),
                     UnexpectedError);
  const char* failedCall = nullptr;
  DWORD error = ERROR_SUCCESS;
  std::optional<LRESULT> result = Deliver(code, mapping.handle, failedCall, error);
  // The target's window has gone, or the process of a window found earlier has ended (and its id may
  // be another process's now).
  const bool gone = result ? *result == 0 && error == ERROR_INVALID_WINDOW_HANDLE : cached;
  if (gone) {
    FindTargetWindow();
    failedCall = nullptr;
    result = Deliver(code, mapping.handle, failedCall, error);
  }
  if (!result) Raise(failedCall, error);
  if (*result == 0 && error != ERROR_SUCCESS)
    throw CException(FormatString("SendMessage(%p, %d, 0, 0) failed with %d", static_cast<void*>(window_),
                                  static_cast<int>(code), static_cast<int>(error)),
                     UnexpectedError);
  return *result;
}

}  // namespace Kestrune
