#pragma once

#include <cstdint>
#include <vector>

namespace Kestrune::Audio {

// Entry i of an output channel mapping sends stream channel i to device channel `channel` when enabled.
struct SChannelMappingEntry {
  bool enabled;
  uint64_t channel;
};
static_assert(sizeof(SChannelMappingEntry) == 16);

using CChannelMapping = std::vector<SChannelMappingEntry>;

}  // namespace Kestrune::Audio
