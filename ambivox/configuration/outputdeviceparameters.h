#pragma once

#include <cstdint>
#include <string>

namespace Kestrune::Audio {

// The parameters of one output device: what the audio engine runs with and what the configuration store
// keeps per device (the channel indexes are not stored there).
struct COutputDeviceParameters {
  std::string deviceId;
  uint32_t bufferSize = 512;   // frames
  uint32_t sampleRate = 44100;  // Hz
  bool supportsVolume = false;
  bool isMute = false;
  double volume = 0.0;  // master volume scalar 0..1
  uint32_t leftChannel = 0;
  uint32_t rightChannel = 1;

  // "deviceId=...;bufferSize=...;sampleRate=...;supportsVolume=0|1;isMute=0|1;volume=...;leftChannel=...;
  // rightChannel=...", numbers in the default stream format.
  std::string ToString() const;
};

}  // namespace Kestrune::Audio
