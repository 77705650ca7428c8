#pragma once

#include <memory>
#include <vector>

#include "core/audio/asynchronousaudiowriter.h"
#include "core/audio/audiodevice.h"
#include "core/audio/audiodevicesessioneventlistener.h"
#include "core/audio/audiostream.h"

namespace Kestrune::Audio {

// An output device of any API: its streams, its asynchronous writer and the formats it is known to take.
class CAudioOutputDevice : public CAudioDevice {
 public:
  using CAudioDevice::CAudioDevice;

  virtual std::unique_ptr<CAudioOutputStream> CreateStream(const CAudioStreamFormat& format) = 0;
  virtual std::unique_ptr<IAsynchronousAudioWriter> CreateAsynchronousWriter(const CAudioStreamFormat& format,
                                                                             uint64_t bufferFrames, uint64_t bufferCount,
                                                                             IAudioDeviceSessionEventListener* listener) = 0;
  const std::vector<CAudioStreamFormat>& GetSupportedFormats() const { return supportedFormats; }

 protected:
  std::vector<CAudioStreamFormat> supportedFormats;
};

}  // namespace Kestrune::Audio
