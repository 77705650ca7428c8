#pragma once

#include <string>

#include "core/shared/ipcmessagelistener.h"
#include "core/shared/ipcwindowclass.h"
#include "core/shared/windowhandle.h"

namespace Kestrune {

// The hidden message-only window through which a process receives inter-process messages: class `name`,
// title `name` + "Instance", on the creating thread (which must run a message loop). Messages from
// 0x8000 up carry, in lParam, a page-file mapping already duplicated into this process by the sender
// (who also closes it); the block is read, never past its view, and passed to the listener.
// A broken block (mapping refused, no terminating zero inside the view, text that is not a JSON object)
// is logged and dropped, or, with `dispatchEmptyOnBrokenPayload`, passed on as an empty message.
class CIPCMessageWindow {
 public:
  // Throws "RegisterClassEx() failed with %d" or "CreateWindowEx() failed with %d" (kind 3).
  CIPCMessageWindow(const std::wstring& name, IIPCMessageListener* listener, bool dispatchEmptyOnBrokenPayload = false);
  ~CIPCMessageWindow() = default;
  CIPCMessageWindow(const CIPCMessageWindow&) = delete;
  CIPCMessageWindow& operator=(const CIPCMessageWindow&) = delete;

  Platform::HWND GetWindow() const { return window_.Get(); }
  const std::wstring& GetName() const { return windowClass_.GetName(); }

  // Reads the message in the block behind `mapping`. Throws "MapViewOfFile() failed with %d",
  // "IPC message block without terminating zero" or "IPC message is not a JSON object" (kind 3).
  static CIPCMessage ReadBlock(Platform::HANDLE mapping);

 private:
  static Platform::LRESULT WindowProcedure(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                           Platform::LPARAM lParam);
  void OnMessage(Platform::UINT code, Platform::LPARAM lParam);

  CIPCWindowClass windowClass_;  // before the window: destroyed after it
  CWindowHandle window_;
  IIPCMessageListener* listener_;
  const bool dispatchEmptyOnBrokenPayload_;
};

}  // namespace Kestrune
