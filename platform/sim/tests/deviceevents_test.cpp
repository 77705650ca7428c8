/*
 * Follows device notifications from registration to message: a window registers a filter, the
 * simulation broadcasts a change, and the test takes the resulting WM_DEVICECHANGE from its own
 * thread's queue. That nothing arrived cannot be waited for, so a WM_USER marker is posted after
 * the broadcasts; if Next gives the marker, no broadcast was queued before it. The window and the
 * calls that read its messages have to stay on one thread.
 */
#include "platform/sim/deviceevents.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/process.h"

namespace Platform {
namespace {

// A message-only window on the test's thread; its messages are read with GetMessageW.
class DeviceEvents : public ::testing::Test {
 protected:
  DeviceEvents() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The default procedure is enough, as the tests take messages from the queue and do not
    // dispatch them.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DeviceEventsTestWindow";
    RegisterClassExW(&windowClass);
    window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  }
  ~DeviceEvents() override {
    // The window goes first: a class cannot be unregistered while one of its windows exists, and
    // the next test registers the same name again.
    DestroyWindow(window);
    UnregisterClassW(L"DeviceEventsTestWindow", GetModuleHandleW(nullptr));
  }
  static DEV_BROADCAST_DEVICEINTERFACE_W Filter(const GUID& classGuid) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    // 32 bytes: three DWORDs (12), the class GUID (16) and the one-character name with its padding
    // (4). The table of cases below writes this number out.
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = classGuid;
    return filter;
  }
  // The next message: a broadcast, or the WM_USER marker posted after it.
  MSG Next() {
    MSG message{};
    // Waits while the queue is empty, so a test has to cause a message before it calls Next.
    GetMessageW(&message, nullptr, 0, 0);
    return message;
  }
  HWND window = nullptr;
};

TEST_F(DeviceEvents, RegistrationsCheckTheirFilter) {
  // One property is wrong in each refused row. A size of 12 ends before the class GUID, so there
  // would be no class to filter by.
  struct Case {
    DWORD size, type, flags;
    bool accepted;
  };
  const Case cases[] = {
      {32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_WINDOW_HANDLE, true},
      {32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES, true},
      {12, DBT_DEVTYP_DEVICEINTERFACE, 0, false},
      {32, 2, 0, false},
      {32, DBT_DEVTYP_DEVICEINTERFACE, 1, false},  // a service handle
  };
  for (const Case& c : cases) {
    auto filter = Filter(GUID_DEVINTERFACE_USB_DEVICE);
    filter.dbcc_size = c.size;
    filter.dbcc_devicetype = c.type;
    HDEVNOTIFY notification = RegisterDeviceNotificationW(window, &filter, c.flags);
    EXPECT_EQ(notification != nullptr, c.accepted) << c.size << " " << c.type << " " << c.flags;
    if (notification) {
      EXPECT_TRUE(UnregisterDeviceNotification(notification));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
  // The fixture's own address is not null but was not handed out as a registration, so it must be
  // turned down.
  EXPECT_FALSE(UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(this)));
}

TEST_F(DeviceEvents, BroadcastsReachTheWindowsOfTheirClassWithACopy) {
  const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  auto usb = Filter(GUID_DEVINTERFACE_USB_DEVICE);
  HDEVNOTIFY notification = RegisterDeviceNotificationW(window, &usb, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_TRUE(notification);
  Sim::BroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE, L"\\\\?\\USB#A");
  Sim::BroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, other, L"\\\\?\\HID#B");
  PostMessageW(window, WM_USER, 0, 0);
  MSG first = Next();
  ASSERT_EQ(first.message, WM_DEVICECHANGE);
  EXPECT_EQ(first.wParam, DBT_DEVICEARRIVAL);
  // Read after the broadcast call has returned, so the message has to carry its own copy of the
  // name and must not point into the caller's memory.
  const auto* change = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(first.lParam);
  EXPECT_EQ(change->dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(change->dbcc_classguid, GUID_DEVINTERFACE_USB_DEVICE);
  EXPECT_EQ(std::wstring(change->dbcc_name), L"\\\\?\\USB#A");
  EXPECT_EQ(Next().message, WM_USER) << "another class is not this window's";
  UnregisterDeviceNotification(notification);

  // All classes: both arrive; an unregistered window gets nothing more.
  HDEVNOTIFY all = RegisterDeviceNotificationW(window, &usb, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  // The filter still names the USB class, but the flag given at registration makes the class
  // irrelevant, so the other one arrives.
  Sim::BroadcastDeviceInterfaceChange(DBT_DEVICEREMOVECOMPLETE, other, L"\\\\?\\HID#B");
  MSG removal = Next();
  EXPECT_EQ(removal.wParam, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(std::wstring(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(removal.lParam)->dbcc_name), L"\\\\?\\HID#B");
  UnregisterDeviceNotification(all);
  Sim::BroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, other, L"x");
  PostMessageW(window, WM_USER, 0, 0);
  EXPECT_EQ(Next().message, WM_USER);
}

}  // namespace
}  // namespace Platform
