#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/asiocomwrapper.h"
#include "core/audio/audiodevice.h"

namespace Kestrune::Audio {

// One side of an ASIO driver as a device: id and container are the driver's clsid, the name its
// description. Answers channel, format and rate questions from the driver; a failing driver call throws
// CException (kind 3) with the call and its code, a structured exception arrives as
// CAsioDriverStructuredException.
template <int32_t Direction>
class CWindowsAsioDevice : public CAudioDevice {
 public:
  explicit CWindowsAsioDevice(std::shared_ptr<CAsioComWrapper> driver);

  uint64_t GetChannelCount() override;
  std::string GetChannelName(int index) override;
  CAudioStreamFormat GetStreamFormat() override;
  bool SetMute(bool) override { return false; }
  bool GetPeakValue(float*) override { return false; }
  int32_t IsCallbackDriven() override { return 1; }
  // The current rate and every rate of 44100 to 384000 Hz the driver accepts, ascending.
  std::vector<uint32_t> GetSupportedSampleRates() override;
  bool SetMasterVolumeScalar(float) override { return false; }

  const std::shared_ptr<CAsioComWrapper>& GetDriver() const { return driver; }

 private:
  Platform::ASIOChannelInfo ChannelInfo(long channel);
  // getSampleRate; a failure or a rate of 0 throws "IASIO::getSampleRate() failed with %d".
  double SampleRate();

  std::shared_ptr<CAsioComWrapper> driver;
};

class CWindowsAsioOutputDevice final : public CWindowsAsioDevice<kAudioDeviceOutput> {
 public:
  using CWindowsAsioDevice::CWindowsAsioDevice;
};

class CWindowsAsioInputDevice final : public CWindowsAsioDevice<kAudioDeviceInput> {
 public:
  using CWindowsAsioDevice::CWindowsAsioDevice;
};

// The buffer sizes in frames the driver accepts, from its minimum upwards: doubling for granularity -1,
// the minimum alone for 0, else steps of the granularity. Throws "IASIO::getBufferSize() failed with %d",
// "Invalid minimum ASIO buffer size: %ld" or "Invalid maximum ASIO buffer size: %ld" (kind 3). The walk
// always ends: a granularity below -1 offers the first size alone, no size passes the 32-bit range, and
// the list holds at most kMaxAsioBufferSizes entries.
inline constexpr size_t kMaxAsioBufferSizes = 65536;
std::vector<int64_t> GetAsioBufferSizes(CWindowsAsioOutputDevice& device);

// The driver's preferred buffer size; throws "IASIO::getBufferSize() failed with %d" (kind 3).
template <int32_t Direction>
int64_t GetAsioPreferredBufferSize(CWindowsAsioDevice<Direction>& device);

}  // namespace Kestrune::Audio
