#include "core/shared/applicationinstancelock.h"

#include "core/shared/crypto/hashalgorithm.h"
#include "core/shared/exception.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/mutex.h"

namespace Kestrune::SoftwareManagement {

ApplicationInstanceLock::ApplicationInstanceLock(const std::string& phrase) {
  if (phrase.empty()) throw CException("empty application name", UnexpectedError);
  static const wchar_t* hex = L"0123456789abcdef";
  for (uint8_t byte : CHashAlgorithm(L"SHA1").Hash(phrase.data(), phrase.size())) {
    name_ += hex[byte >> 4];
    name_ += hex[byte & 15];
  }
  mutex_ = Platform::CreateMutexW(nullptr, Platform::TRUE, name_.c_str());
  errorCode_ = Platform::GetLastError();
}

void ApplicationInstanceLock::Unlock() {
  if (!mutex_) return;
  Platform::ReleaseMutex(mutex_);
  Platform::CloseHandle(mutex_);
  mutex_ = nullptr;
}

}  // namespace Kestrune::SoftwareManagement
