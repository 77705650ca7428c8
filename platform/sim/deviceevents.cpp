/*
 * Keeps a mutex-guarded list of windows that asked for device-interface changes and posts
 * WM_DEVICECHANGE to them. Registering, unregistering and broadcasting share the one State behind
 * Registrations() and hold its mutex while they use it. A broadcast stores its structure before
 * posting the address, because a window reads it only when it gets to the message.
 */
#include "platform/sim/deviceevents.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"

namespace Platform {

namespace {

struct Registration {
  HWND window;
  GUID classGuid;
  bool allClasses;
};

constexpr size_t kKeptBroadcasts = 256;

struct State {
  std::mutex mutex;
  // Held by unique_ptr so that growing or erasing does not move a Registration, whose address is
  // the HDEVNOTIFY handed out.
  std::vector<std::unique_ptr<Registration>> registrations;
  std::deque<std::vector<uint8_t>> broadcasts;  // the structures of the recent broadcasts
};

State& Registrations() {
  static State state;
  return state;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  const auto* header = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  // The all-classes bit is masked off first, so flags 0 and 4 pass while 1 and 5 fail.
  if (!recipient || !header || (flags & ~DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != DEVICE_NOTIFY_WINDOW_HANDLE ||
      header->dbcc_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) || header->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& state = Registrations();
  std::lock_guard lock(state.mutex);
  state.registrations.push_back(std::make_unique<Registration>(
      Registration{static_cast<HWND>(recipient), header->dbcc_classguid, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0}));
  return state.registrations.back().get();
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
  auto& state = Registrations();
  std::lock_guard lock(state.mutex);
  for (auto it = state.registrations.begin(); it != state.registrations.end(); ++it) {
    if (it->get() != notification) continue;
    state.registrations.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

namespace Sim {

void BroadcastDeviceInterfaceChange(WPARAM event, const GUID& classGuid, const std::wstring& name) {
  auto& state = Registrations();
  std::lock_guard lock(state.mutex);
  const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
  // With a two-byte wchar_t an empty name needs 28 + 2 = 30 bytes, less than the struct's 32,
  // hence the lower bound.
  std::vector<uint8_t> bytes(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)), 0);
  auto* copy = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  copy->dbcc_size = static_cast<DWORD>(size);
  copy->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  copy->dbcc_classguid = classGuid;
  std::memcpy(copy->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  // Moving the vector keeps its heap buffer, and a deque leaves other elements in place when its
  // ends change, so the posted address holds until this entry is dropped.
  state.broadcasts.push_back(std::move(bytes));
  if (state.broadcasts.size() > kKeptBroadcasts) state.broadcasts.pop_front();
  const auto lParam = reinterpret_cast<LPARAM>(state.broadcasts.back().data());
  for (const auto& r : state.registrations)
    if (r->allClasses || r->classGuid == classGuid) PostMessageW(r->window, WM_DEVICECHANGE, event, lParam);
}

}  // namespace Sim
}  // namespace Platform
