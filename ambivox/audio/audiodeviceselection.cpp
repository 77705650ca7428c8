#include "ambivox/audio/audiodeviceselection.h"

#include "core/shared/logger.h"

namespace Kestrune::Audio {

void CAudioDeviceSelection::DeviceAdded(const std::shared_ptr<CAudioDevice>& device,
                                        CAudioDeviceEnumerator* enumerator) {
  if (!defaultDevice && enumerator) {
    // Read under the enumerator's mutex.
    if (std::shared_ptr<CAudioDevice> current = enumerator->GetDefaultOutputDevice()) {
      defaultDevice = std::move(current);
      if (!outputDevice) outputDevice = defaultDevice;
    }
  }
  if (g_Logger.level >= LogLevel::Debug)
    g_Logger.Print("Audio device added: %s - %s", device->GetName().c_str(), device->GetId().c_str());
  if (IsVirtualRenderDevice(device)) {
    inputDevice = device;
    virtualDevice = inputDevice;
  }
}

bool CAudioDeviceSelection::DeviceRemoved(const std::shared_ptr<CAudioDevice>& device) {
  if (g_Logger.level >= LogLevel::Debug)
    g_Logger.Print("Audio device removed: %s - %s", device->GetName().c_str(), device->GetId().c_str());
  bool outputCleared = false;
  if (!IsVirtualDevice(device) && device->GetDirection() == kAudioDeviceOutput &&
      device->GetApiKind() == deviceKind && device == outputDevice) {
    outputDevice.reset();
    outputCleared = true;
  }
  if (IsVirtualRenderDevice(device)) {
    inputDevice.reset();
    virtualDevice.reset();
  }
  return outputCleared;
}

void CAudioDeviceSelection::DefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask) {
  if (dataFlowMask == kAudioDeviceOutput) defaultDevice = device;
}

void CAudioDeviceSelection::SyncMute(const std::shared_ptr<CAudioDevice>& device, bool mute) {
  if (!virtualDevice || !outputDevice) return;
  const std::shared_ptr<CAudioDevice>& target = device == outputDevice ? virtualDevice : outputDevice;
  if (!target->SetMute(mute) && g_Logger.level >= LogLevel::Debug)
    g_Logger.Print("failed to sync mute from %s to %s", device->GetName().c_str(), target->GetName().c_str());
}

void CAudioDeviceSelection::SyncVolume(const std::shared_ptr<CAudioDevice>& device, float volume) {
  std::shared_ptr<CAudioDevice> target;
  if (device == outputDevice)
    target = virtualDevice;
  else if (device == virtualDevice)
    target = outputDevice;
  else
    return;
  if (target && target->SupportsVolume() && target->SetMasterVolumeScalar(volume)) return;
  if (g_Logger.level >= LogLevel::Debug)
    g_Logger.Print("failed to sync volume from %s to %s", device->GetName().c_str(),
                   target ? target->GetName().c_str() : "<empty>");
}

bool CAudioDeviceSelection::IsVirtualDevice(const std::shared_ptr<CAudioDevice>& device) const {
  return device && device->GetName().find(virtualDeviceName) != std::string::npos;
}

}  // namespace Kestrune::Audio
