#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/win32/kernelobject.h"
#include "platform/win32/types.h"

namespace Platform {

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

struct OVERLAPPED;

// What a "\\?\" device path opens: a device file, whose requests a facility answers.
class CDeviceFile : public CKernelObject {
 public:
  // A synchronous DeviceIoControl request. Returns 0 with `returned` set, or the error for SetLastError.
  virtual DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) = 0;
};

// Opens the device a "\\?\" path names: the file, or null with `error` set. One opener for the process, set by
// the facility that owns the devices (an empty function removes it). Returns the opener it replaces, so that a
// test can put it back.
using DeviceFileOpener = std::function<std::shared_ptr<CDeviceFile>(std::wstring_view path, DWORD access, DWORD& error)>;
DeviceFileOpener SetDeviceFileOpener(DeviceFileOpener opener);

// Opens device interfaces only ("\\?\" paths, OPEN_EXISTING): anything else answers INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND, as does a path no device answers to. The handle is closed by CloseHandle.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE templateFile);

// Synchronous only: a non-null `overlapped` answers ERROR_INVALID_PARAMETER. A handle that is not a device
// file answers ERROR_INVALID_HANDLE. `returned` is required.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     OVERLAPPED* overlapped);

}  // namespace Platform
