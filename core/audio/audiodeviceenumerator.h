#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/audiodevice.h"
#include "core/audio/audiodeviceblacklist.h"
#include "core/audio/audiodeviceenumeratoreventlistener.h"
#include "core/audio/audiodevicevolumechangelistener.h"
#include "platform/win32/types.h"

namespace Kestrune::Audio {

// Values of a data-flow mask.
inline constexpr int kDataFlowInput = 1;
inline constexpr int kDataFlowOutput = 2;
inline constexpr int kDataFlowBoth = 3;

// The machine's audio input and output devices of the selected device APIs, keyed by id, with the Windows
// default of each flow (multimedia role). Every change goes to the one listener. The recursive mutex
// guards the maps and the defaults; listener calls from the maps' changes run under it, so a listener may
// call back into the enumerator on the same thread.
class CAudioDeviceEnumerator : public std::enable_shared_from_this<CAudioDeviceEnumerator>,
                               public IAudioDeviceVolumeChangeListener {
 public:
  using DeviceMap = std::map<std::string, std::shared_ptr<CAudioDevice>>;

  // `listener` is not owned, may be null, and must outlive the enumerator.
  CAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener, AudioDevicePredicates&& predicates);
  // Unregisters from every device (inputs first) without telling the listener.
  ~CAudioDeviceEnumerator() override;
  CAudioDeviceEnumerator(const CAudioDeviceEnumerator&) = delete;
  CAudioDeviceEnumerator& operator=(const CAudioDeviceEnumerator&) = delete;

  // Forwarded to the listener on the device's notification thread, without the mutex.
  void OnMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool muted) override;
  void OnVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) override;

  // Called once: data-flow mask 1, 2 or 3, kind mask of AudioDeviceKind bits.
  virtual void Initialize(int dataFlowMask, int kindMask) = 0;
  virtual bool SetDefaultDevice(const std::shared_ptr<CAudioDevice>& device) = 0;
  virtual bool SetDefaultDevice(const std::string& deviceId) = 0;

  // In id order.
  std::vector<std::shared_ptr<CAudioDevice>> GetOutputDevices();
  // The measurement application's list: the inputs, then the outputs, each in id order.
  std::vector<std::shared_ptr<CAudioDevice>> GetDevices();
  // Empty when there is none.
  std::shared_ptr<CAudioDevice> GetDefaultOutputDevice();
  std::shared_ptr<CAudioDevice> GetDefaultInputDevice();

 protected:
  // The caller holds the mutex. A device whose id is known replaces the entry (no removal notice).
  void AddInputDevice(const std::shared_ptr<CAudioDevice>& device);
  void AddOutputDevice(const std::shared_ptr<CAudioDevice>& device);
  // The caller holds the mutex; the devices removed are appended to `removed`.
  void RemoveDevice(const std::string& deviceId, std::vector<std::shared_ptr<CAudioDevice>>& removed);

  IAudioDeviceEnumeratorEventListener* const listener;
  AudioDevicePredicates devicePredicates;
  std::recursive_mutex mutex;
  DeviceMap inputDevices;
  DeviceMap outputDevices;
  std::optional<DeviceMap::iterator> defaultInputDevice;
  std::optional<DeviceMap::iterator> defaultOutputDevice;

 private:
  void AddDevice(DeviceMap& devices, const std::shared_ptr<CAudioDevice>& device);
  void RemoveFrom(DeviceMap& devices, std::optional<DeviceMap::iterator>& defaultDevice, const char* direction,
                  const std::string& deviceId, std::vector<std::shared_ptr<CAudioDevice>>& removed);
};

// The Windows enumerator as the base type, its weak self set. The caller then calls Initialize once.
std::shared_ptr<CAudioDeviceEnumerator> CreateAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener,
                                                                    Platform::HWND parentWindow,
                                                                    AudioDevicePredicates&& predicates);

}  // namespace Kestrune::Audio
