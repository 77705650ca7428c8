#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ambivox/audio/virtualdeviceowner.h"
#include "core/audio/audiodevice.h"
#include "core/audio/audiostreamformat.h"
#include "core/audio/audiostreampositionlistener.h"
#include "platform/coreaudio/waveformatextensible.h"
#include "platform/win32/types.h"

namespace Kestrune::Audio {

// The virtual device as found and opened; `device` is INVALID_HANDLE_VALUE when not open.
struct SOpenVirtualDevice {
  std::string serviceName;
  Platform::HANDLE device;
};

// Finds the first present node of `serviceName` whose topology interface opens. Throws CException (kind 3)
// "Could not find Kestrune virtual audio device" after writing the nodes' diagnostics.
SOpenVirtualDevice OpenAmbivoxVirtualDevice(const std::string& serviceName);

// One read of the captured audio: `frames` frames of the current format at `samples`, inside the read buffer.
struct SVirtualDeviceAudioData {
  uint32_t frames = 0;
  int32_t status = 0;
  const uint8_t* samples = nullptr;
};

// The user-mode control of the virtual audio device: its private property set over IOCTL_KS_PROPERTY, the
// formats it offers, the buffer captured audio is read into, and the render position it is paced by.
class CWindowsAmbivoxDriver : public IAudioStreamPositionListener, public ITimestampedAudioStreamPositionListener {
 public:
  // Opens the device of `serviceName` (throws as OpenAmbivoxVirtualDevice) and disables it.
  CWindowsAmbivoxDriver(IVirtualDeviceOwner* owner, const std::string& serviceName);
  // Over a device already opened; the driver closes it.
  CWindowsAmbivoxDriver(IVirtualDeviceOwner* owner, SOpenVirtualDevice device);
  ~CWindowsAmbivoxDriver() override;
  CWindowsAmbivoxDriver(const CWindowsAmbivoxDriver&) = delete;
  CWindowsAmbivoxDriver& operator=(const CWindowsAmbivoxDriver&) = delete;

  // IAudioStreamPositionListener: the render position, low 32 bits.
  void SetStreamPosition(uint32_t position) override;
  // ITimestampedAudioStreamPositionListener: the position; the time is not used.
  void OnStreamPosition(uint32_t position, uint64_t time) override;

  bool SetProperty(uint32_t id, uint32_t value);
  // The initial set-up; a failure is logged and ends it.
  void Configure();
  // Sends the list unless it equals the one last sent successfully.
  bool SetSupportedFormats(const std::vector<Platform::WAVEFORMATEXTENSIBLE>& formats);
  // The driver's format, acknowledged when its index is new. False, with `format` untouched, when the device
  // did not answer or answered something that is no format.
  bool QueryFormat(Platform::WAVEFORMATEXTENSIBLE& format);
  void ResizeReadBuffer();
  // Sizes the driver's reads and the read buffer from the driver's internal buffer. Throws CException.
  void ReadBufferSize();
  bool UpdateWindowsDeviceFormat(const CAudioStreamFormat& format);
  // Offers `wanted` alone and returns the format the driver then reports. Throws CException.
  CAudioStreamFormat NegotiateFormat(const CAudioStreamFormat& wanted);
  // Reads what the driver holds into the read buffer. False when there is nothing to read (not open, no
  // buffer, the call failed); throws CException for a reply that does not fit the read buffer and for a
  // removed device.
  bool ReadAudioData(SVirtualDeviceAudioData& data);

  // Whether the device's handle answers that the device is gone (ERROR_DEVICE_REMOVED).
  bool IsRemoved();

  IVirtualDeviceOwner* GetOwner() const { return owner; }
  Platform::HANDLE GetAudioEvent() const { return audioEvent; }
  const Platform::WAVEFORMATEXTENSIBLE& GetCurrentFormat() const { return currentFormat; }
  uint32_t GetBufferFrames() const { return bufferFrames; }
  uint32_t GetReadBufferSize() const { return readBufferSize; }
  bool IsOpen() const;
  void SetInputDevice(std::shared_ptr<CAudioDevice> device) { inputDevice = std::move(device); }
  const std::shared_ptr<CAudioDevice>& GetInputDevice() const { return inputDevice; }

 private:
  // One request of the property set; `returned` is what the driver wrote (0 for a SET).
  bool Request(uint32_t id, uint32_t flags, void* value, Platform::DWORD size, Platform::DWORD& returned);
  bool GetUint32(uint32_t id, uint32_t& value);
  void WriteDiagnostics() const;

  IVirtualDeviceOwner* owner;
  const uint32_t readMode;
  SOpenVirtualDevice device;
  Platform::HANDLE audioEvent = nullptr;
  uint32_t bufferFrames = 0;
  Platform::WAVEFORMATEXTENSIBLE currentFormat{};
  uint32_t currentFormatIndex = 0;
  std::unique_ptr<uint8_t[]> readBuffer;
  uint32_t readBufferSize = 0;
  std::vector<Platform::WAVEFORMATEXTENSIBLE> supportedFormats;
  bool supportedFormatsSent = false;
  CAudioStreamFormat windowsFormat;
  bool windowsFormatApplied = false;
  std::shared_ptr<CAudioDevice> inputDevice;
};

}  // namespace Kestrune::Audio
