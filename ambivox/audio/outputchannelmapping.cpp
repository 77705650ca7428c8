/*
 * Builds the table that routes the first two stream channels to chosen device channels, starting
 * from disabled identity entries.
 */
#include "ambivox/audio/outputchannelmapping.h"

#include "core/shared/exception.h"
#include "core/shared/logger.h"

namespace Kestrune::Audio {

CChannelMapping CreateOutputChannelMapping(CAudioDevice& device, uint32_t left, uint32_t right) {
  const uint64_t n = device.GetChannelCount();
  CChannelMapping mapping(n);
  for (uint64_t i = 0; i < n; ++i) mapping[i] = {false, i};
  if (n == 1) {
    if (g_Logger.level >= LogLevel::Debug)
      g_Logger.Print("Output device is mono for some reason (might be a BT device in headset mode)");
    left = right = 0;
  }
  auto set = [&mapping](uint64_t index, uint64_t channel) {
    // This checks the stream index, not the device channel; with no device channels the table is
    // empty and index 0 already throws.
    if (index >= mapping.size()) throw CException("channel index out of bounds", UnexpectedError);
    mapping[index] = {true, channel};
  };
  set(0, left);
  if (n > 1) set(1, right);
  return mapping;
}

}  // namespace Kestrune::Audio
