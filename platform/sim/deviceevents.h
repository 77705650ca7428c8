#pragma once

#include <string>

#include "platform/com/guid.h"
#include "platform/win32/types.h"

// Device-interface notifications to windows: WM_DEVICECHANGE with a copied DEV_BROADCAST_DEVICEINTERFACE_W,
// posted (never sent) to every registered window, so that a thread that does not pump messages blocks
// nothing.

namespace Platform {

constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 4;

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE{0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  wchar_t dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);

using HDEVNOTIFY = void*;

// A window (DEVICE_NOTIFY_WINDOW_HANDLE) is told of the arrivals and removals of interfaces of the filter's
// class, or of every class with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES. Null with ERROR_INVALID_PARAMETER for
// another recipient kind or a filter that is not a device-interface filter of size 32 or more.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

namespace Sim {

// Posts WM_DEVICECHANGE (`event` = DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) to every registered
// window that wants the class. The structure stays valid for the 256 broadcasts that follow it.
void BroadcastDeviceInterfaceChange(WPARAM event, const GUID& classGuid, const std::wstring& name);

}  // namespace Sim
}  // namespace Platform
