#pragma once

#include <atomic>
#include <memory>

#include "ambivox/audio/asynchronousaudioreader.h"
#include "ambivox/audio/virtualdeviceowner.h"
#include "ambivox/audio/windowsambivoxdriver.h"
#include "core/audio/audiodeviceenumerator.h"

namespace Kestrune::Audio {

// The capture side of the engine on the machine in virtual time: the virtual endpoint found through the device
// enumerator, the virtual device opened, configured and negotiated to the wanted format, and readers of it.
class CVirtualDeviceChain final : public IVirtualDeviceOwner {
 public:
  // Throws CRunError when the machine has no virtual device, and the driver's failures.
  explicit CVirtualDeviceChain(const CAudioStreamFormat& wanted);
  ~CVirtualDeviceChain() override;

  const CAudioStreamFormat& GetFormat() const { return format_; }
  const std::shared_ptr<CWindowsAmbivoxDriver>& GetDriver() const { return driver_; }
  std::shared_ptr<IAsynchronousAudioReader<CTimestampedInterleavedAudioSampleBufferBase>> MakeReader(uint64_t bufferFrames);
  // True once a reader's thread has ended without being stopped.
  bool ReaderEnded() const { return readerEnded_.load(); }

  void OnDeviceAdded(const std::shared_ptr<CAudioDevice>&) override {}
  void OnDeviceRemoved(const std::shared_ptr<CAudioDevice>&) override {}
  void OnDeviceMuteChanged(const std::shared_ptr<CAudioDevice>&, bool) override {}
  void OnDeviceVolumeChanged(const std::shared_ptr<CAudioDevice>&, float) override {}
  void OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>&, int) override {}
  void OnDeviceFormatChanged(const std::shared_ptr<CAudioDevice>&) override {}
  void OnVirtualDeviceReaderEnded() override { readerEnded_ = true; }

 private:
  std::shared_ptr<CAudioDeviceEnumerator> enumerator_;
  std::shared_ptr<CWindowsAmbivoxDriver> driver_;
  CAudioStreamFormat format_;
  std::atomic<bool> readerEnded_{false};
};

}  // namespace Kestrune::Audio
