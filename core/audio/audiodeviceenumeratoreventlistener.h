#pragma once

#include <memory>

namespace Kestrune::Audio {

class CAudioDevice;

// The one listener of a device enumerator: every change of its device set, its devices' volume and
// mute, the Windows default device (multimedia role) and a known endpoint's shared-mode format.
class IAudioDeviceEnumeratorEventListener {
 public:
  virtual ~IAudioDeviceEnumeratorEventListener() = default;
  // Also when the device replaced an entry with the same id.
  virtual void OnDeviceAdded(const std::shared_ptr<CAudioDevice>& device) = 0;
  virtual void OnDeviceRemoved(const std::shared_ptr<CAudioDevice>& device) = 0;
  virtual void OnDeviceMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool muted) = 0;
  virtual void OnDeviceVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) = 0;
  // `device` is empty when the flow has no default any more; `dataFlowMask` 1 input, 2 output.
  virtual void OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask) = 0;
  virtual void OnDeviceFormatChanged(const std::shared_ptr<CAudioDevice>& device) = 0;
};

}  // namespace Kestrune::Audio
