#pragma once

#include <memory>

namespace Kestrune::Audio {

class CAudioDevice;

// Hears about the volume and mute changes of the devices it is registered with.
class IAudioDeviceVolumeChangeListener {
 public:
  virtual ~IAudioDeviceVolumeChangeListener() = default;
  virtual void OnMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool mute) = 0;
  virtual void OnVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) = 0;
};

}  // namespace Kestrune::Audio
