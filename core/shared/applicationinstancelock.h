#pragma once

#include <string>

#include "platform/win32/types.h"

namespace Kestrune::SoftwareManagement {

// The single-instance lock of an application: a mutex named after the lower-case hexadecimal SHA-1 of
// the application's phrase, created initially owned. Another instance holds it when the creation's
// error code is ERROR_ALREADY_EXISTS (183).
class ApplicationInstanceLock {
 public:
  // Throws "empty application name" (kind 3) for an empty phrase; hashing failures pass through.
  explicit ApplicationInstanceLock(const std::string& phrase);
  ~ApplicationInstanceLock() { Unlock(); }
  ApplicationInstanceLock(const ApplicationInstanceLock&) = delete;
  ApplicationInstanceLock& operator=(const ApplicationInstanceLock&) = delete;

  // Releases and closes the mutex when held.
  void Unlock();
  Platform::DWORD GetErrorCode() const { return errorCode_; }
  const std::wstring& GetMutexName() const { return name_; }

 private:
  std::wstring name_;
  Platform::HANDLE mutex_ = nullptr;
  Platform::DWORD errorCode_ = 0;
};

}  // namespace Kestrune::SoftwareManagement
