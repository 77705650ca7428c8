/*
 * Runs a callback on a worker thread after changes to a registry key or its subkeys. The
 * constructor starts the thread; Run arms a notification, reports that it has started, then
 * alternates between waiting and calling back until the stop event is set. If the key cannot be
 * watched, the thread still runs but waits for the stop event alone.
 */
#include "core/softwaremanagement/themechangeobserver.h"

#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "core/softwaremanagement/ostheme.h"
#include "platform/win32/event.h"
#include "platform/win32/registry.h"

namespace Kestrune::SoftwareManagement {

ThemeChangeObserver::ThemeChangeObserver(std::function<void()> callback)
    : callback_(std::move(callback)), thread_(this, &ThemeChangeObserver::Run, "ThemeChangeObserver") {
  if (!callback_) throw CException("ThemeChangeObserver - invalid callback value", InvalidArgument);
  thread_.Start();
}

void ThemeChangeObserver::Run(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent) {
  auto* self = static_cast<ThemeChangeObserver*>(owner);
  Platform::HKEY key = nullptr;
  // Auto-reset, so the wait that sees a change also clears it.
  Platform::HANDLE changed = Platform::CreateEventW(nullptr, Platform::FALSE, Platform::FALSE, nullptr);
  const Platform::LSTATUS opened =
      Platform::RegOpenKeyExW(Platform::HKEY_CURRENT_USER, kPersonalizeKey, 0, Platform::KEY_NOTIFY, &key);
  if (opened != Platform::ERROR_SUCCESS && g_Logger.level >= LogLevel::Warning)
    g_Logger.Print("ThemeChangeObserver: RegOpenKeyEx() failed with %d", static_cast<int>(opened));
  // A registration reports a single change, so it has to be made again for every further one.
  auto watch = [&] {
    return key && changed &&
           Platform::RegNotifyChangeKeyValue(key, Platform::TRUE,
                                             Platform::REG_NOTIFY_CHANGE_NAME | Platform::REG_NOTIFY_CHANGE_LAST_SET,
                                             changed, Platform::TRUE) == Platform::ERROR_SUCCESS;
  };
  bool watching = watch();
  Platform::SetEvent(*startedEvent);
  // The stop event stays first, so that resize(1) below drops only the change event.
  std::vector<Platform::HANDLE> handles{*stopEvent};
  if (watching) handles.push_back(changed);
  try {
    while (WaitForAnyObject(handles, Platform::INFINITE) != *stopEvent) {
      // Armed again first, so that a change made while the callback runs calls it once more.
      if (!watch()) handles.resize(1);
      try {
        self->callback_();
      } catch (const std::exception& e) {
        KESTRUNE_LOG_CAUGHT(e);
      }
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  // Closing the key signals the event of a pending notification, so the event must still be open
  // here.
  if (key) Platform::RegCloseKey(key);
  if (changed) Platform::CloseHandle(changed);
}

}  // namespace Kestrune::SoftwareManagement
