#pragma once

#include <optional>
#include <string>

#include "core/shared/applicationlauncher.h"
#include "platform/win32/types.h"

namespace Kestrune {

// Sends inter-process messages to the message-only window of class `targetClass`, in whatever process
// of the user owns it. `ownName` goes with each message as its Name, the address for answers. With an
// application number (0 the measurement application, 1 the system-wide application) a missing target
// is started through the launcher, which must outlive the sender; without one nothing is launched.
class CIPCMessageSender {
 public:
  CIPCMessageSender(std::wstring targetClass, std::string ownName);
  CIPCMessageSender(std::wstring targetClass, std::string ownName, int applicationNumber,
                    IApplicationLauncher& launcher);
  // Forgets the cached window; the window belongs to its own process and is left alone.
  ~CIPCMessageSender() = default;
  CIPCMessageSender(const CIPCMessageSender&) = delete;
  CIPCMessageSender& operator=(const CIPCMessageSender&) = delete;

  // Finds and caches the target window and its process. When none exists and an application number is
  // set: "Application %d is already running" when that application runs without a window, else it is
  // launched and looked for at once and after 1000, a further 1500 and a further 2000 ms. Then
  // "FindWindowEx(HWND_MESSAGE, NULL, \"%ls\", NULL) failed with %d". Launch failures pass through.
  void FindTargetWindow();
  // Writes {"Name": own name, "Data": data} with its zero into a new page-file mapping, duplicates it
  // into the target process and sends `code` with the duplicate in lParam; a target window that has
  // gone (error 1400), or a window found earlier whose process cannot be opened or given the mapping
  // any more (it has ended, or its id has been reused), is forgotten, looked for once more and the
  // message sent again. The duplicate is closed in the target and the mapping here on every path.
  // Throws CException (kind 3) with the failed call: "CreateFileMapping() failed with %d",
  // "MapViewOfFile() failed with %d", "UnmapViewOfFile(%p) failed with %d", "OpenProcess() failed with
  // %d", "DuplicateHandle() failed with %d", "SendMessage(%p, %d, 0, 0) failed with %d". Returns the
  // receiver's result.
  Platform::LRESULT Send(Platform::UINT code, const std::string& data);

  Platform::HWND GetTargetWindow() const { return window_; }

 private:
  // Nothing when the target process cannot be reached: `failedCall` and `error` then name the call that
  // failed and its error code.
  std::optional<Platform::LRESULT> Deliver(Platform::UINT code, Platform::HANDLE mapping, const char*& failedCall,
                                           Platform::DWORD& error);

  const std::wstring targetClass_;
  const std::string ownName_;
  const std::optional<int> applicationNumber_;
  IApplicationLauncher* const launcher_ = nullptr;
  Platform::HWND window_ = nullptr;
  Platform::DWORD processId_ = 0;
};

}  // namespace Kestrune
