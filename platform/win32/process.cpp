#include "platform/win32/process.h"

#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <mutex>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

struct ExecutablePath {
  std::mutex mutex;
  std::optional<std::wstring> path;
};

ExecutablePath& Override() {
  static ExecutablePath path;
  return path;
}

std::optional<std::wstring> ExecutablePathOverride() {
  auto& executable = Override();
  std::lock_guard lock(executable.mutex);
  return executable.path;
}

}  // namespace

void SetExecutablePath(std::optional<std::wstring> path) {
  auto& executable = Override();
  std::lock_guard lock(executable.mutex);
  executable.path = std::move(path);
}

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
  std::wstring path;
  if (auto given = ExecutablePathOverride()) {
    path = std::move(*given);
  } else {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path = Utf8ToWideText(exe.string());
  }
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
