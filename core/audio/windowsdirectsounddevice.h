#pragma once

#include <string>

#include "core/audio/audioinputdevice.h"
#include "core/audio/audiooutputdevice.h"

namespace Kestrune::Audio {

// The CAudioDevice view of a DirectSound endpoint: construction checks that it opens (and, for capture,
// lists its capture formats); it offers no volume, streams or writers.
template <class Base>
class CWindowsDirectSoundDevice : public Base {
 public:
  // `id`: the endpoint GUID in braces; `name`: its description. Throws CException "COM call failed with
  // 0x%x" (kind 4) when the endpoint does not open or its capabilities cannot be read.
  CWindowsDirectSoundDevice(const std::string& id, const std::string& name, int32_t dataFlow);

  uint64_t GetChannelCount() override { return 0; }
  CAudioStreamFormat GetStreamFormat() override;
  bool SetMute(bool) override { return false; }
  bool GetPeakValue(float*) override { return false; }
  int32_t IsCallbackDriven() override { return 0; }
  std::vector<uint32_t> GetSupportedSampleRates() override { return {}; }
  bool SetMasterVolumeScalar(float) override { return false; }
};

class CWindowsDirectSoundOutputDevice final : public CWindowsDirectSoundDevice<CAudioOutputDevice> {
 public:
  CWindowsDirectSoundOutputDevice(const std::string& id, const std::string& name);
  std::unique_ptr<CAudioOutputStream> CreateStream(const CAudioStreamFormat&) override { return nullptr; }
  std::unique_ptr<IAsynchronousAudioWriter> CreateAsynchronousWriter(const CAudioStreamFormat&, uint64_t, uint64_t,
                                                                     IAudioDeviceSessionEventListener*) override {
    return nullptr;
  }
};

class CWindowsDirectSoundInputDevice final : public CWindowsDirectSoundDevice<CAudioInputDevice> {
 public:
  CWindowsDirectSoundInputDevice(const std::string& id, const std::string& name);
  std::unique_ptr<CAudioInputStream> CreateStream(const CAudioStreamFormat&) override { return nullptr; }
};

// The format of one WAVE_FORMAT_ capability bit (0x1 = 11025 Hz mono 8-bit ... 0x80000 = 96000 Hz stereo
// 16-bit); any other value throws "Invalid wave format %d" (kind 3).
CAudioStreamFormat WaveFormatFromCapability(uint32_t bit);

}  // namespace Kestrune::Audio
