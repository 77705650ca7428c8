#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/audio/audiodevice.h"
#include "core/audio/audiodeviceenumerator.h"

namespace Kestrune::Audio {

// The engine's four devices and the rules by which device events keep them current: the virtual endpoint
// (input and virtual device), the real output and the Windows default render device.
class CAudioDeviceSelection {
 public:
  CAudioDeviceSelection(std::string virtualDeviceName, int32_t deviceKind)
      : virtualDeviceName(std::move(virtualDeviceName)), deviceKind(deviceKind) {}

  // Before any output is chosen, the Windows default is the output.
  void DeviceAdded(const std::shared_ptr<CAudioDevice>& device, CAudioDeviceEnumerator* enumerator);
  // True when the output was this very device (of the engine's API) and has been cleared: the caller clears
  // its output parameters.
  bool DeviceRemoved(const std::shared_ptr<CAudioDevice>& device);
  void DefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask);
  // The virtual endpoint follows the output's mute and the output every other device's.
  void SyncMute(const std::shared_ptr<CAudioDevice>& device, bool mute);
  // Only the output's and the virtual endpoint's volume counts; each follows the other.
  void SyncVolume(const std::shared_ptr<CAudioDevice>& device, float volume);

  bool IsVirtualDevice(const std::shared_ptr<CAudioDevice>& device) const;
  bool IsVirtualDeviceDefault() const { return IsVirtualDevice(defaultDevice); }
  // Windows plays to the very virtual endpoint the engine reads.
  bool IsVirtualDeviceTheDefault() const { return virtualDevice && virtualDevice == defaultDevice; }

  const std::string virtualDeviceName;
  const int32_t deviceKind;
  std::shared_ptr<CAudioDevice> inputDevice;
  std::shared_ptr<CAudioDevice> outputDevice;
  std::shared_ptr<CAudioDevice> virtualDevice;
  std::shared_ptr<CAudioDevice> defaultDevice;

 private:
  bool IsVirtualRenderDevice(const std::shared_ptr<CAudioDevice>& device) const {
    return IsVirtualDevice(device) && device->GetDirection() == kAudioDeviceOutput;
  }
};

}  // namespace Kestrune::Audio
