#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/audio/audiodevice.h"
#include "core/audio/audiostreamformat.h"

namespace Kestrune::Audio {

// "2 channels, 48000 Hz, 32 bits per sample, interleaved, float".
std::string FormatToString(const CAudioStreamFormat& format);

// The device's channel name without leading and trailing spaces.
std::string GetTrimmedChannelName(CAudioDevice& device, int channel);

// The entry nearest to `current`, the earliest among equals; `current` when the list is empty.
uint32_t NearestBufferSize(const std::vector<int64_t>& sizes, uint32_t current);

}  // namespace Kestrune::Audio
