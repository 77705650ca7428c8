#pragma once

#include <cstdint>

#include "core/audio/audiodevice.h"
#include "core/audio/channelmapping.h"

namespace Kestrune::Audio {

// One entry per channel of the device, all disabled but stream channel 0 (to device channel `left`) and 1 (to
// `right`). A mono device takes channel 0 for both. A device without channels throws CException "channel index
// out of bounds" (kind 3).
CChannelMapping CreateOutputChannelMapping(CAudioDevice& device, uint32_t left, uint32_t right);

}  // namespace Kestrune::Audio
