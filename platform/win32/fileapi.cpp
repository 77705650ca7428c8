/*
 * Answers a long-path query with the given path itself, once the file system confirms that it
 * exists.
 */
#include "platform/win32/fileapi.h"

#include <cwchar>
#include <filesystem>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Platform {

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
  if (auto code = CFailureInjection::Take("GetLongPathNameW")) {
    SetLastError(*code);
    return 0;
  }
  if (!shortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Copied before the output is written, so the caller may pass one buffer as both.
  const std::wstring path(shortPath);
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(std::filesystem::path(WideToUtf8Text(path)), ec)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // For the 4-character "/tmp", a size of 4 returns 5, the space needed; a size of 5 copies and
  // returns 4.
  if (!longPath || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::wmemmove(longPath, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

}  // namespace Platform
