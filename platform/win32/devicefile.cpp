/*
 * Gives Win32 device handles to objects made by a replaceable opener. CreateFileW passes the path
 * to the opener and puts the resulting object into the handle table; DeviceIoControl looks it up
 * there and forwards the request to its Control. The opener is shared by all threads and guarded
 * by its own mutex.
 */
#include "platform/win32/devicefile.h"

#include <utility>

#include <mutex>

#include "platform/win32/lasterror.h"

namespace Platform {
namespace {

std::mutex& OpenerMutex() {
  static std::mutex mutex;
  return mutex;
}

DeviceFileOpener& Opener() {
  static DeviceFileOpener opener;
  return opener;
}

constexpr std::wstring_view kDevicePrefix = L"\\\\?\\";

}  // namespace

DeviceFileOpener SetDeviceFileOpener(DeviceFileOpener opener) {
  std::lock_guard lock(OpenerMutex());
  // Returns the previous opener, so a caller can put it back later. With an empty one installed,
  // CreateFileW finds no device.
  return std::exchange(Opener(), std::move(opener));
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  const std::wstring_view path(name);
  // Only existing devices can be opened; ordinary paths and other creation modes are answered as
  // not found.
  if (creation != OPEN_EXISTING || !path.starts_with(kDevicePrefix)) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  DeviceFileOpener opener;
  {
    std::lock_guard lock(OpenerMutex());
    // Copied so that it runs without the lock: an opener may then replace itself or take long
    // without blocking others.
    opener = Opener();
  }
  if (!opener) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  DWORD error = ERROR_FILE_NOT_FOUND;
  auto file = opener(path, access, error);
  // An opener that fails but sets the error to 0 still yields a proper error code.
  if (!file) return Fail(error ? error : ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  SetLastError(ERROR_SUCCESS);
  return CHandleTable::Insert(std::move(file));
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     OVERLAPPED* overlapped) {
  // Requests complete before the call returns, so an overlapped one is refused and the byte count
  // must have somewhere to go.
  if (overlapped || !returned) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto file = CHandleTable::FindAs<CDeviceFile>(device);
  if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // A size without its buffer would let the device read or write through null.
  if ((inSize && !in) || (outSize && !out)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *returned = 0;
  DWORD written = 0;
  // Control returns 0 for success. On an error the caller's count stays 0, even if the device had
  // already set `written`.
  if (const DWORD error = file->Control(code, in, inSize, out, outSize, written)) return Fail(error, FALSE);
  *returned = written;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace Platform
