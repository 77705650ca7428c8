#include "core/audio/wasapiobjectdeleter.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "platform/win32/event.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

HANDLE CreateWorkEvent() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) throw CException(FormatString("CreateEvent() failed with %d", GetLastError()), UnexpectedError);
  return event;
}

// In the order of the device's own releases: meter, endpoint volume, audio client, device.
void ReleaseAll(std::vector<SDeviceComObjects>& sets) {
  for (auto& set : sets) {
    set.meter.Release();
    set.endpointVolume.Release();
    set.audioClient.Release();
    set.device.Release();
  }
  sets.clear();
}

}  // namespace

CWasapiObjectDeleter::CWasapiObjectDeleter()
    : workEvent(CreateWorkEvent()),
      thread(this, &CWasapiObjectDeleter::ObjectDeletionThreadProcedure,
             "CWasapiObjectDeleter::ObjectDeletionThreadProcedure") {
  try {
    thread.Start();
  } catch (...) {
    CloseHandle(workEvent);
    throw;
  }
}

CWasapiObjectDeleter::~CWasapiObjectDeleter() {
  thread.Stop();
  CloseHandle(workEvent);
  ReleaseAll(pending);
}

void CWasapiObjectDeleter::Enqueue(SDeviceComObjects&& objects) {
  {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(objects));
  }
  SetEvent(workEvent);
}

size_t CWasapiObjectDeleter::PendingCount() {
  std::lock_guard lock(mutex);
  return pending.size();
}

void CWasapiObjectDeleter::ObjectDeletionThreadProcedure(void* owner, HANDLE* started, HANDLE* stop) {
  auto& self = *static_cast<CWasapiObjectDeleter*>(owner);
  SetEvent(*started);
  for (;;) {
    HANDLE handles[2] = {self.workEvent, *stop};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (result == WAIT_FAILED) return;  // waiting again would spin
    if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 1) continue;
    std::vector<SDeviceComObjects> taken;
    {
      std::lock_guard lock(self.mutex);
      taken.swap(self.pending);
    }
    ReleaseAll(taken);
    if (result == WAIT_OBJECT_0 + 1) return;
  }
}

}  // namespace Kestrune::Audio
