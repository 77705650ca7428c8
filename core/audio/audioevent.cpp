/*
 * Wraps a Win32 event handle: the constructor either gets a valid handle or throws, so Set and the
 * destructor use it untested, while code that waits borrows it through Get().
 */
#include "core/audio/audioevent.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Audio {

CAudioEvent::CAudioEvent() : handle_(Platform::CreateEventW(nullptr, Platform::FALSE, Platform::FALSE, nullptr)) {
  if (!handle_) throw CException(FormatString("CreateEvent() failed with %d", Platform::GetLastError()), UnexpectedError);
}

CAudioEvent::~CAudioEvent() { Platform::CloseHandle(handle_); }

void CAudioEvent::Set() const { Platform::SetEvent(handle_); }

}  // namespace Kestrune::Audio
