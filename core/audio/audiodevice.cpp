/*
 * Holds what the kinds of audio device share: fixed identity, cached volume and mute, default
 * answers for optional features, and the list of change listeners. Derived classes store a new
 * value in the atomics and then call a Notify method, which walks the list under the mutex and
 * passes the stored value on.
 */
#include "core/audio/audiodevice.h"

#include <algorithm>

namespace Kestrune::Audio {

// In the initializers a bare name such as id means the parameter, so the moves empty the
// arguments, not the members. Volume starts at 0 and mute at false until a derived class stores
// real values.
CAudioDevice::CAudioDevice(std::string id, std::string name, std::string containerId, int32_t direction,
                           int32_t apiKind, bool supportsVolume, bool supportsMute)
    : id(std::move(id)),
      name(std::move(name)),
      containerId(std::move(containerId)),
      direction(direction),
      apiKind(apiKind),
      supportsVolume(supportsVolume),
      supportsMute(supportsMute) {}

std::string CAudioDevice::GetChannelName(int index) { return std::string(); }
const std::string& CAudioDevice::GetId() const { return id; }
std::vector<uint32_t> CAudioDevice::GetSupportedBufferSizes() { return {}; }
int32_t CAudioDevice::GetPreferredBufferSize() { return 0; }
bool CAudioDevice::SetChannelVolumeScalar(uint32_t channel, float value) { return false; }
// The base getters that return false leave the output arguments untouched, so callers must test
// the result before reading them.
bool CAudioDevice::GetChannelVolumeScalar(uint32_t channel, float* value) { return false; }
bool CAudioDevice::GetMasterVolumeDb(float* value) { return false; }
bool CAudioDevice::SetMasterVolumeDb(float value) { return false; }
bool CAudioDevice::SetChannelVolumeDb(uint32_t channel, float value) { return false; }
bool CAudioDevice::GetChannelVolumeDb(uint32_t channel, float* value) { return false; }
bool CAudioDevice::GetVolumeRange(float* minimum, float* maximum, float* step) { return false; }

void CAudioDevice::AddVolumeChangeListener(IAudioDeviceVolumeChangeListener* listener) {
  if (listener == nullptr) {
    return;
  }
  std::lock_guard lock(mutex);
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
    listeners.push_back(listener);
  }
}

void CAudioDevice::RemoveVolumeChangeListener(IAudioDeviceVolumeChangeListener* listener) {
  if (listener == nullptr) {
    return;
  }
  std::lock_guard lock(mutex);
  // An unregistered listener is a no-op. The lock makes a call from another thread wait until a
  // running notification has finished.
  std::erase(listeners, listener);
}

template <class Call>
void CAudioDevice::Notify(Call call) {
  std::lock_guard lock(mutex);
  // By index: a listener may register another listener on this device while the walk runs.
  for (size_t i = 0; i < listeners.size(); ++i) {
    // Keeps the device alive through the call, even if the listener drops the last other
    // reference. The size is read again on each pass, so a listener appended during the walk is
    // called in it too.
    const std::shared_ptr<CAudioDevice> self = shared_from_this();
    call(*listeners[i], self);
  }
}

void CAudioDevice::NotifyVolumeChanged() {
  Notify([this](IAudioDeviceVolumeChangeListener& listener, const std::shared_ptr<CAudioDevice>& self) {
    // Loaded anew for each listener: if the volume changes during the walk, later listeners get
    // the newer value.
    listener.OnVolumeChanged(self, volume.load());
  });
}

void CAudioDevice::NotifyMuteChanged() {
  Notify([this](IAudioDeviceVolumeChangeListener& listener, const std::shared_ptr<CAudioDevice>& self) {
    listener.OnMuteChanged(self, mute.load());
  });
}

}  // namespace Kestrune::Audio
