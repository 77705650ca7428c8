#pragma once

#include <mutex>
#include <vector>

#include "core/shared/thread.h"
#include "platform/com/unknown.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace Kestrune::Audio {

// The audio-service interfaces of one destroyed WASAPI device, each holding one use count.
struct SDeviceComObjects {
  Platform::CComPtr<Platform::IAudioMeterInformation> meter;
  Platform::CComPtr<Platform::IAudioEndpointVolume> endpointVolume;
  Platform::CComPtr<Platform::IAudioClient> audioClient;
  Platform::CComPtr<Platform::IMMDevice> device;
};

// A thread that releases the interfaces of destroyed WASAPI devices, so that whatever thread destroys a
// device (a notification thread among them) never makes the final releases itself.
class CWasapiObjectDeleter {
 public:
  // Throws CException (kind 3) when its event or thread cannot be made.
  CWasapiObjectDeleter();
  // Stops the thread, then releases what is still pending on the calling thread.
  ~CWasapiObjectDeleter();
  CWasapiObjectDeleter(const CWasapiObjectDeleter&) = delete;
  CWasapiObjectDeleter& operator=(const CWasapiObjectDeleter&) = delete;

  // Takes the set's use counts over for the thread's next pass, so that the caller makes no release that
  // could be the last; never waits for a release.
  void Enqueue(SDeviceComObjects&& objects);
  size_t PendingCount();

 private:
  static void ObjectDeletionThreadProcedure(void* owner, Platform::HANDLE* started, Platform::HANDLE* stop);

  std::recursive_mutex mutex;
  std::vector<SDeviceComObjects> pending;
  Platform::HANDLE workEvent = nullptr;
  CThread thread;
};

}  // namespace Kestrune::Audio
