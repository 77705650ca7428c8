#pragma once

#include <memory>
#include <vector>

#include "core/audio/audiodevice.h"
#include "core/audio/audiostream.h"

namespace Kestrune::Audio {

// An input device of any API: its streams and the formats it is known to take.
class CAudioInputDevice : public CAudioDevice {
 public:
  using CAudioDevice::CAudioDevice;

  virtual std::unique_ptr<CAudioInputStream> CreateStream(const CAudioStreamFormat& format) = 0;
  const std::vector<CAudioStreamFormat>& GetSupportedFormats() const { return supportedFormats; }

 protected:
  std::vector<CAudioStreamFormat> supportedFormats;
};

}  // namespace Kestrune::Audio
