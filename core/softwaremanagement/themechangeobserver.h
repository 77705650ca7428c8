#pragma once

#include <functional>

#include "core/shared/thread.h"

namespace Kestrune::SoftwareManagement {

// Calls `callback` on its thread "ThemeChangeObserver" after each change under the current user's
// theme key (ostheme.h). The wait watches the stop event too, so destruction ends it at once.
class ThemeChangeObserver {
 public:
  // Throws "ThemeChangeObserver - invalid callback value" (kind 7) for an empty callback.
  explicit ThemeChangeObserver(std::function<void()> callback);
  ~ThemeChangeObserver() { thread_.Stop(); }
  ThemeChangeObserver(const ThemeChangeObserver&) = delete;
  ThemeChangeObserver& operator=(const ThemeChangeObserver&) = delete;

 private:
  static void Run(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);

  std::function<void()> callback_;
  CThread thread_;
};

}  // namespace Kestrune::SoftwareManagement
