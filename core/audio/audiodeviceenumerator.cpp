/*
 * Keeps the maps of known input and output devices and relays their changes to one listener. Code
 * that detects devices calls the Add methods and RemoveDevice with the mutex held; these update
 * the maps, notify the listener and register or unregister the enumerator on the device. Volume
 * and mute changes then come from the device itself and are forwarded. The getters return copies
 * made under the lock.
 */
#include "core/audio/audiodeviceenumerator.h"

#include "core/shared/logger.h"

namespace Kestrune::Audio {

CAudioDeviceEnumerator::CAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener,
                                               AudioDevicePredicates&& predicates)
    : listener(listener), devicePredicates(std::move(predicates)) {}

CAudioDeviceEnumerator::~CAudioDeviceEnumerator() {
  // Devices are shared and may outlive the enumerator, but they hold a raw pointer to it, so it
  // must be taken out of each one here.
  for (auto& [id, device] : inputDevices) device->RemoveVolumeChangeListener(this);
  for (auto& [id, device] : outputDevices) device->RemoveVolumeChangeListener(this);
}

void CAudioDeviceEnumerator::OnMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool muted) {
  // The device calls this while holding its own mutex. AddDevice takes the device's mutex while
  // the enumerator's is held, so locking the enumerator's here would reverse that order and could
  // deadlock.
  if (listener) listener->OnDeviceMuteChanged(device, muted);
}

void CAudioDeviceEnumerator::OnVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) {
  if (listener) listener->OnDeviceVolumeChanged(device, volume);
}

std::vector<std::shared_ptr<CAudioDevice>> CAudioDeviceEnumerator::GetOutputDevices() {
  std::lock_guard lock(mutex);
  std::vector<std::shared_ptr<CAudioDevice>> devices;
  for (auto& [id, device] : outputDevices) devices.push_back(device);
  return devices;
}

std::vector<std::shared_ptr<CAudioDevice>> CAudioDeviceEnumerator::GetDevices() {
  std::lock_guard lock(mutex);
  std::vector<std::shared_ptr<CAudioDevice>> devices;
  for (auto& [id, device] : inputDevices) devices.push_back(device);
  for (auto& [id, device] : outputDevices) devices.push_back(device);
  return devices;
}

std::shared_ptr<CAudioDevice> CAudioDeviceEnumerator::GetDefaultOutputDevice() {
  std::lock_guard lock(mutex);
  // The default is stored as a map iterator, which stays valid while other entries come and go; it
  // must be reset when its own entry is erased.
  return defaultOutputDevice ? (*defaultOutputDevice)->second : nullptr;
}

std::shared_ptr<CAudioDevice> CAudioDeviceEnumerator::GetDefaultInputDevice() {
  std::lock_guard lock(mutex);
  return defaultInputDevice ? (*defaultInputDevice)->second : nullptr;
}

void CAudioDeviceEnumerator::AddInputDevice(const std::shared_ptr<CAudioDevice>& device) { AddDevice(inputDevices, device); }

void CAudioDeviceEnumerator::AddOutputDevice(const std::shared_ptr<CAudioDevice>& device) {
  AddDevice(outputDevices, device);
}

void CAudioDeviceEnumerator::AddDevice(DeviceMap& devices, const std::shared_ptr<CAudioDevice>& device) {
  // A known id gets its value assigned in place, so a default iterator to that entry stays valid
  // and now yields the new device.
  devices.insert_or_assign(device->GetId(), device);
  if (!listener) return;
  listener->OnDeviceAdded(std::shared_ptr<CAudioDevice>(device));
  // Registered after OnDeviceAdded, so the listener learns of a new device before its volume or
  // mute changes. Without a listener there is nobody to forward to, and the registration is
  // skipped.
  device->AddVolumeChangeListener(this);
}

void CAudioDeviceEnumerator::RemoveDevice(const std::string& deviceId, std::vector<std::shared_ptr<CAudioDevice>>& removed) {
  // The vector may already hold devices from earlier calls. If it has 2 and this call appends 1,
  // the loop below starts at index 2 and announces just that one.
  const size_t first = removed.size();
  // An id present in both maps is removed from both, and the notices go out after both maps are up
  // to date.
  RemoveFrom(inputDevices, defaultInputDevice, "input", deviceId, removed);
  RemoveFrom(outputDevices, defaultOutputDevice, "output", deviceId, removed);
  if (!listener) return;
  for (size_t i = first; i < removed.size(); ++i) {
    listener->OnDeviceRemoved(removed[i]);
    removed[i]->RemoveVolumeChangeListener(this);
  }
}

void CAudioDeviceEnumerator::RemoveFrom(DeviceMap& devices, std::optional<DeviceMap::iterator>& defaultDevice,
                                        const char* direction, const std::string& deviceId,
                                        std::vector<std::shared_ptr<CAudioDevice>>& removed) {
  auto it = devices.find(deviceId);
  if (it == devices.end()) return;
  // This reference keeps the device alive after the erase, for the notices in RemoveDevice and for
  // the caller.
  removed.push_back(it->second);
  // Compared before the erase, which invalidates the iterator; the log line needs the entry as
  // well.
  const bool isDefault = defaultDevice && *defaultDevice == it;
  if (isDefault && it->second && g_Logger.level >= LogLevel::Info)
    g_Logger.Print("Default audio %s device %s (%s) is being removed, clearing default audio %s device iterator",
                   direction, it->second->GetName().c_str(), deviceId.c_str(), direction);
  devices.erase(it);
  if (isDefault) defaultDevice.reset();
}

}  // namespace Kestrune::Audio
