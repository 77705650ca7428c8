#include "ambivox/audio/audioformattext.h"

#include <cstdlib>

namespace Kestrune::Audio {

std::string FormatToString(const CAudioStreamFormat& format) {
  return std::to_string(format.channelCount) + " channels, " + std::to_string(format.sampleRate) + " Hz, " +
         std::to_string(format.bitsPerSample) + " bits per sample, " +
         (format.sampleLayout == kSampleLayoutPlanar ? "planar" : "interleaved") + ", " +
         (format.isFloat ? "float" : "integer");
}

std::string GetTrimmedChannelName(CAudioDevice& device, int channel) {
  const std::string name = device.GetChannelName(channel);
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

uint32_t NearestBufferSize(const std::vector<int64_t>& sizes, uint32_t current) {
  if (sizes.empty()) return current;
  int64_t best = sizes.front();
  for (int64_t size : sizes)
    if (std::llabs(size - current) < std::llabs(best - current)) best = size;
  return static_cast<uint32_t>(best);
}

}  // namespace Kestrune::Audio
