#pragma once

// Test helpers for work that happens on other threads or in other processes.
#include <chrono>
#include <string>
#include <thread>

#include "platform/win32/process.h"

namespace Platform {

// Polls `condition` (real time) for up to ten seconds.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A name no other test or run shares.
inline std::wstring UniqueName(const std::wstring& stem) {
  static int counter = 0;
  return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

}  // namespace Platform
