#include "core/softwaremanagement/ostheme.h"

#include <cstring>

#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "core/shared/registrykey.h"

namespace Kestrune::SoftwareManagement {

bool IsOsDarkTheme(int kind) {
  try {
    CRegistryKey key(Platform::HKEY_CURRENT_USER, kPersonalizeKey, Platform::KEY_READ);
    const auto value = key.QueryValue(kind == 1 ? L"SystemUsesLightTheme" : L"AppsUseLightTheme");
    if (value.type != Platform::REG_DWORD || value.size != sizeof(Platform::DWORD))
      throw CException("Not a DWORD value", UnexpectedError);
    Platform::DWORD light = 0;
    std::memcpy(&light, value.data.data(), sizeof light);
    return light != 1;
  } catch (const std::exception& e) {
    if (g_Logger.level >= LogLevel::Error) g_Logger.Print("failed to retrieve os theme mode");
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

}  // namespace Kestrune::SoftwareManagement
