#pragma once

#include <memory>
#include <string>

#include "core/audio/audioinputdevice.h"
#include "core/audio/audiooutputdevice.h"
#include "core/audio/wasapiobjectdeleter.h"
#include "core/audio/windowswasapidevicevolumecallback.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace Kestrune::Audio {

// The values a WASAPI device gives its CAudioDevice base, read from the endpoint.
struct SWasapiDeviceDescription {
  std::string id;
  std::string name;
  std::string containerId;
  int32_t direction = 0;
  bool supportsVolume = false;
  bool supportsMute = false;
};

// The CAudioDevice view of one active WASAPI endpoint, over CAudioOutputDevice or CAudioInputDevice. Volume
// and mute are read once and then follow only the changes others make (the endpoint-volume callback skips
// the echo of this device's own changes by its event context). Volume, mute, peak and range operations
// log and answer false instead of throwing; without an endpoint volume they answer false at once.
template <class Base>
class CWindowsWasapiDevice : public Base {
 public:
  // Takes its own use counts on `device` and `endpointVolume` (which may be null). Throws on failure.
  CWindowsWasapiDevice(Platform::IMMDevice* device, std::shared_ptr<CWasapiObjectDeleter> deleter,
                       Platform::IAudioEndpointVolume* endpointVolume);
  // Hands its four use counts to the deleter, whose thread makes the last releases.
  ~CWindowsWasapiDevice() override;

  uint64_t GetChannelCount() override;
  CAudioStreamFormat GetStreamFormat() override;
  bool SetMute(bool value) override;
  bool GetPeakValue(float* peak) override;
  int32_t IsCallbackDriven() override { return 0; }
  std::vector<uint32_t> GetSupportedSampleRates() override;
  bool SetMasterVolumeScalar(float value) override;
  bool SetChannelVolumeScalar(uint32_t channel, float value) override;
  bool GetChannelVolumeScalar(uint32_t channel, float* value) override;
  bool GetMasterVolumeDb(float* value) override;
  bool SetMasterVolumeDb(float value) override;
  bool SetChannelVolumeDb(uint32_t channel, float value) override;
  bool GetChannelVolumeDb(uint32_t channel, float* value) override;
  bool GetVolumeRange(float* minimum, float* maximum, float* step) override;

  // The mix format, then the shared-mode device format; throws.
  void RefreshSupportedFormats();

  Platform::IMMDevice* GetDevice() const { return device; }
  const Platform::GUID& GetEventContext() const { return eventContext; }

 protected:
  // Step 10 of construction, for the final classes: exceptions are logged.
  void FillSupportedFormats();

 private:
  CWindowsWasapiDevice(const SWasapiDeviceDescription& description, Platform::IMMDevice* device,
                       std::shared_ptr<CWasapiObjectDeleter> deleter, Platform::IAudioEndpointVolume* endpointVolume);
  Platform::HRESULT OnVolumeNotification(Platform::AUDIO_VOLUME_NOTIFICATION_DATA* data);
  template <class Body>
  bool Guarded(bool needsEndpointVolume, Body body);
  void CheckChannel(uint32_t channel);

  std::shared_ptr<CWasapiObjectDeleter> deleter;
  Platform::CComPtr<CWindowsWasapiDeviceVolumeCallback> volumeCallback;
  Platform::IAudioEndpointVolume* endpointVolume = nullptr;
  Platform::IAudioClient* audioClient = nullptr;
  Platform::GUID eventContext{};
  Platform::IMMDevice* device = nullptr;
  Platform::IAudioMeterInformation* meter = nullptr;
};

class CWindowsWasapiOutputDevice final : public CWindowsWasapiDevice<CAudioOutputDevice> {
 public:
  CWindowsWasapiOutputDevice(Platform::IMMDevice* device, std::shared_ptr<CWasapiObjectDeleter> deleter,
                             Platform::IAudioEndpointVolume* endpointVolume);
  // A stream without session listener.
  std::unique_ptr<CAudioOutputStream> CreateStream(const CAudioStreamFormat& format) override;
  std::unique_ptr<IAsynchronousAudioWriter> CreateAsynchronousWriter(const CAudioStreamFormat& format, uint64_t bufferFrames,
                                                                     uint64_t bufferCount,
                                                                     IAudioDeviceSessionEventListener* listener) override;
};

class CWindowsWasapiInputDevice final : public CWindowsWasapiDevice<CAudioInputDevice> {
 public:
  CWindowsWasapiInputDevice(Platform::IMMDevice* device, std::shared_ptr<CWasapiObjectDeleter> deleter,
                            Platform::IAudioEndpointVolume* endpointVolume);
  std::unique_ptr<CAudioInputStream> CreateStream(const CAudioStreamFormat& format) override;
};

// The endpoint's IAudioEndpointVolume. Failures throw "IMMDevice::Activate(__uuidof(IAudioEndpointVolume),
// ...) failed with 0x%x" (kind 4), a null result "Could not activate IAudioEndpointVolume interface for
// audio device" (kind 3).
Platform::CComPtr<Platform::IAudioEndpointVolume> ActivateEndpointVolume(Platform::IMMDevice* device);

}  // namespace Kestrune::Audio
