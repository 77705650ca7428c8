#pragma once

#include <cstddef>
#include <cstring>

namespace Kestrune::DSP {

// A copy a cache line at a time inline: for the short copies of the audio path, a block or so, a call to the
// library's copy costs more than the copy itself. The ranges do not overlap.
inline void CopyFloats(const float* from, std::size_t count, float* to) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) __builtin_memcpy(to + i, from + i, 16 * sizeof(float));
  if (i < count) std::memcpy(to + i, from + i, (count - i) * sizeof(float));
}

}  // namespace Kestrune::DSP
