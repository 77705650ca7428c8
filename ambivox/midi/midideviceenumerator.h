#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "ambivox/midi/mididevice.h"

namespace Kestrune::Midi {

// The machine's MIDI devices, reported to a listener as they come and go.
class CMidiDeviceEnumerator {
 public:
  explicit CMidiDeviceEnumerator(CMidiDeviceEventListener* listener) : listener_(listener) {}
  virtual ~CMidiDeviceEnumerator() = default;
  CMidiDeviceEnumerator(const CMidiDeviceEnumerator&) = delete;
  CMidiDeviceEnumerator& operator=(const CMidiDeviceEnumerator&) = delete;

  std::list<std::shared_ptr<CMidiDevice>> GetDevices() const {
    std::lock_guard lock(mutex_);
    return devices_;
  }

 protected:
  mutable std::recursive_mutex mutex_;  // guards the device list
  CMidiDeviceEventListener* listener_;  // not owned
  std::list<std::shared_ptr<CMidiDevice>> devices_;
};

}  // namespace Kestrune::Midi
