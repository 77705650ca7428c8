#include "core/softwaremanagement/launchonstartup.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/modulepath.h"
#include "core/shared/textconversion.h"
#include "platform/win32/registry.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::SoftwareManagement {

namespace {

[[noreturn]] void Raise(const char* call, Platform::LSTATUS status) {
  throw CException(FormatString("%s failed with %d", call, static_cast<int>(status)), UnexpectedError);
}

}  // namespace

void SetLaunchOnStartup(bool enabled) {
  Platform::HKEY key = nullptr;
  Platform::LSTATUS status = Platform::RegCreateKeyExW(Platform::HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                                       Platform::KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != Platform::ERROR_SUCCESS) Raise("RegCreateKeyEx()", status);
  if (enabled) {
    const std::wstring command = L"\"" + CModulePath().GetPath() + L"\" " + ToUtf16(kStartupArguments);
    const std::vector<Platform::BYTE> data(reinterpret_cast<const Platform::BYTE*>(command.c_str()),
                                           reinterpret_cast<const Platform::BYTE*>(command.c_str() + command.size() + 1));
    status = Platform::RegSetValueExW(key, kStartupValueName, 0, Platform::REG_SZ, data.data(),
                                      static_cast<Platform::DWORD>(data.size()));
    Platform::RegCloseKey(key);
    if (status != Platform::ERROR_SUCCESS) Raise("RegSetValueEx()", status);
    return;
  }
  status = Platform::RegDeleteValueW(key, kStartupValueName);
  Platform::RegCloseKey(key);
  if (status != Platform::ERROR_SUCCESS && status != Platform::ERROR_FILE_NOT_FOUND) Raise("RegDeleteValue()", status);
}

}  // namespace Kestrune::SoftwareManagement
