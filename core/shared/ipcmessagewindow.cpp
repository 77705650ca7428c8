#include "core/shared/ipcmessagewindow.h"

#include <cstring>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/filemapping.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"

namespace Kestrune {

using namespace Platform;

CIPCMessageWindow::CIPCMessageWindow(const std::wstring& name, IIPCMessageListener* listener,
                                     bool dispatchEmptyOnBrokenPayload)
    : windowClass_(name, WindowProcedure), listener_(listener), dispatchEmptyOnBrokenPayload_(dispatchEmptyOnBrokenPayload) {
  const std::wstring title = name + L"Instance";
  HWND window = CreateWindowExW(0, name.c_str(), title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window)
    throw CException(FormatString("CreateWindowEx() failed with %d", static_cast<int>(GetLastError())), UnexpectedError);
  window_.Reset(window);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CIPCMessage CIPCMessageWindow::ReadBlock(HANDLE mapping) {
  // Mapped for reading only: the receiver never writes the sender's block.
  const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!view)
    throw CException(FormatString("MapViewOfFile() failed with %d", static_cast<int>(GetLastError())), UnexpectedError);
  MEMORY_BASIC_INFORMATION info{};
  size_t limit = 0;
  if (VirtualQuery(view, &info, sizeof info))
    limit = info.RegionSize - static_cast<size_t>(view - static_cast<const char*>(info.BaseAddress));
  const size_t length = strnlen(view, limit);
  const bool terminated = length < limit;
  const std::string text = terminated ? std::string(view, length) : std::string();
  if (!UnmapViewOfFile(view) && g_Logger.level >= LogLevel::Info)
    g_Logger.Print("UnmapViewOfFile(%p) failed with %d", static_cast<const void*>(view), static_cast<int>(GetLastError()));
  if (!terminated) throw CException("IPC message block without terminating zero", UnexpectedError);
  Serialization::Json::JsonArchive archive(Serialization::Json::JsonArchive::Mode::Reading);
  if (!archive.Parse(text.data(), text.size()) || !archive.GetRoot() || !archive.GetRoot()->IsObject())
    throw CException("IPC message is not a JSON object", UnexpectedError);
  CIPCMessage message;
  message.Serialize(archive, archive.GetRoot(), false);
  return message;
}

LRESULT CIPCMessageWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message < 0x8000) return DefWindowProcW(window, message, wParam, lParam);
  if (auto* self = reinterpret_cast<CIPCMessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    self->OnMessage(message, lParam);
  return 1;
}

void CIPCMessageWindow::OnMessage(UINT code, LPARAM lParam) {
  CIPCMessage message;
  try {
    message = ReadBlock(reinterpret_cast<HANDLE>(lParam));
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    if (!dispatchEmptyOnBrokenPayload_) return;
  }
  try {
    auto response = std::make_shared<CIPCResponse>(CIPCResponse{ToUtf8(GetName()), message.Name, code});
    if (listener_) listener_->OnIPCMessage(response, message.Data);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

}  // namespace Kestrune
