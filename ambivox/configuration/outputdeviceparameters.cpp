/*
 * Renders the device parameters as one line of text, in which the stream's default precision keeps
 * six significant digits of the volume: 0.123456789 becomes 0.123457.
 */
#include "ambivox/configuration/outputdeviceparameters.h"

#include <sstream>

namespace Kestrune::Audio {

std::string COutputDeviceParameters::ToString() const {
  std::ostringstream text;
  text << "deviceId=" << deviceId << ";bufferSize=" << bufferSize << ";sampleRate=" << sampleRate
       << ";supportsVolume=" << (supportsVolume ? 1 : 0) << ";isMute=" << (isMute ? 1 : 0) << ";volume=" << volume
       << ";leftChannel=" << leftChannel << ";rightChannel=" << rightChannel;
  return text.str();
}

}  // namespace Kestrune::Audio
