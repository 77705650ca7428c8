#include "core/shared/remotehandle.h"

#include "platform/win32/processobject.h"

namespace Kestrune {

void CRemoteHandle::Close() {
  if (process && handle)
    Platform::DuplicateHandle(process, handle, process, nullptr, 0, Platform::FALSE, Platform::DUPLICATE_CLOSE_SOURCE);
  handle = nullptr;
  if (process) Platform::CloseHandle(process);
  process = nullptr;
}

}  // namespace Kestrune
