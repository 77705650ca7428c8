#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio/audiodevicevolumechangelistener.h"
#include "core/audio/audiostreamformat.h"

namespace Kestrune::Audio {

// Values of CAudioDevice direction.
inline constexpr int32_t kAudioDeviceInput = 1;
inline constexpr int32_t kAudioDeviceOutput = 2;

// Values of CAudioDevice API kind (the AudioDeviceKind bits).
inline constexpr int32_t kAudioDeviceKindDirectSound = 1;
inline constexpr int32_t kAudioDeviceKindWasapi = 2;
inline constexpr int32_t kAudioDeviceKindAsio = 4;
inline constexpr int32_t kAudioDeviceKindCoreAudio = 8;  // the blacklist's third list only

// An audio endpoint of any kind, always owned through std::shared_ptr.
class CAudioDevice : public std::enable_shared_from_this<CAudioDevice> {
 public:
  CAudioDevice(std::string id, std::string name, std::string containerId, int32_t direction, int32_t apiKind,
               bool supportsVolume, bool supportsMute);
  virtual ~CAudioDevice() = default;
  CAudioDevice(const CAudioDevice&) = delete;
  CAudioDevice& operator=(const CAudioDevice&) = delete;

  virtual uint64_t GetChannelCount() = 0;
  virtual std::string GetChannelName(int index);
  virtual CAudioStreamFormat GetStreamFormat() = 0;
  virtual const std::string& GetId() const;
  virtual bool SetMute(bool value) = 0;
  virtual bool GetPeakValue(float* peak) = 0;
  // 1 when the driver's own callbacks clock the device (ASIO), else 0.
  virtual int32_t IsCallbackDriven() = 0;
  virtual std::vector<uint32_t> GetSupportedSampleRates() = 0;
  virtual std::vector<uint32_t> GetSupportedBufferSizes();
  virtual int32_t GetPreferredBufferSize();
  virtual bool SetMasterVolumeScalar(float value) = 0;
  virtual bool SetChannelVolumeScalar(uint32_t channel, float value);
  virtual bool GetChannelVolumeScalar(uint32_t channel, float* value);
  virtual bool GetMasterVolumeDb(float* value);
  virtual bool SetMasterVolumeDb(float value);
  virtual bool SetChannelVolumeDb(uint32_t channel, float value);
  virtual bool GetChannelVolumeDb(uint32_t channel, float* value);
  virtual bool GetVolumeRange(float* minimum, float* maximum, float* step);

  const std::string& GetName() const { return name; }
  const std::string& GetContainerId() const { return containerId; }
  int32_t GetDirection() const { return direction; }
  int32_t GetApiKind() const { return apiKind; }
  bool SupportsVolume() const { return supportsVolume; }
  bool SupportsMute() const { return supportsMute; }
  float GetVolume() const { return volume.load(); }
  bool GetMute() const { return mute.load(); }

  // A null listener is ignored; a listener already registered is not added again.
  void AddVolumeChangeListener(IAudioDeviceVolumeChangeListener* listener);
  void RemoveVolumeChangeListener(IAudioDeviceVolumeChangeListener* listener);

  // Tell every listener, in registration order, the current value. A device that no shared pointer owns
  // throws std::bad_weak_ptr; listener exceptions pass on too.
  void NotifyVolumeChanged();
  void NotifyMuteChanged();

 protected:
  const std::string id;
  const std::string name;
  const std::string containerId;  // braced GUID text for WASAPI endpoints, else empty
  const int32_t direction;
  const int32_t apiKind;
  const bool supportsVolume;
  std::atomic<float> volume{0.0f};  // the device classes store changes with exchange() before notifying
  const bool supportsMute;
  std::atomic<bool> mute{false};

 private:
  template <class Call>
  void Notify(Call call);

  std::recursive_mutex mutex;
  std::vector<IAudioDeviceVolumeChangeListener*> listeners;
};

}  // namespace Kestrune::Audio
