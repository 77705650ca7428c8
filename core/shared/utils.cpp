#include "core/shared/utils.h"

#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Utils {

std::string ToLongPathName(const std::string& path) {
  try {
    const std::wstring shortPath = ToUtf16(path);
    const Platform::DWORD needed = Platform::GetLongPathNameW(shortPath.c_str(), nullptr, 0);
    if (needed != 0) {
      std::wstring buffer(needed, L'\0');
      const Platform::DWORD length = Platform::GetLongPathNameW(shortPath.c_str(), buffer.data(), needed);
      if (length != 0 && length < needed) return ToUtf8(buffer.c_str(), -1);
    }
    if (g_Logger.level >= LogLevel::Error)
      g_Logger.Print("Failed to convert short path to long path name with error code %d", Platform::GetLastError());
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  return path;
}

}  // namespace Kestrune::Utils
