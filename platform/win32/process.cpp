#include "platform/win32/process.h"

#include <unistd.h>

#include <cwchar>
#include <filesystem>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Platform {

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (auto code = CFailureInjection::Take("GetModuleFileNameW")) {
    SetLastError(*code);
    return 0;
  }
  if (module) {  // modules other than the executable come with the library loader
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const std::wstring path = Utf8ToWideText(exe.string());
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::wmemcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::wmemcpy(fileName, path.data(), path.size());
  fileName[path.size()] = L'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

}  // namespace Platform
