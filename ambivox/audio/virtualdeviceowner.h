#pragma once

#include "core/audio/audiodeviceenumeratoreventlistener.h"

namespace Kestrune::Audio {

// What the virtual device's control and reader need of the engine that owns them: the format-changed
// report of a device listener, and word that the reader's thread ended without being stopped (a read
// that failed, a pool that ran dry, or after a format change), so that the engine restarts the chain.
class IVirtualDeviceOwner : public IAudioDeviceEnumeratorEventListener {
 public:
  // From the reader's thread, as its last act.
  virtual void OnVirtualDeviceReaderEnded() = 0;
};

}  // namespace Kestrune::Audio
