#pragma once

#include <cstddef>

namespace Kestrune::DSP {

// A copy a cache line at a time inline: for the short copies of the audio path, a block or so, a call to the
// library's copy costs more than the copy itself. What is left of a line goes as two copies of a fixed size
// that meet or overlap, which copy the same values twice (fewer than 4 floats one at a time). The ranges do not
// overlap.
inline void CopyFloats(const float* from, std::size_t count, float* to) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) __builtin_memcpy(to + i, from + i, 16 * sizeof(float));
  const std::size_t left = count - i;
  if (left == 0) return;
  if (i > 0) {
    __builtin_memcpy(to + count - 16, from + count - 16, 16 * sizeof(float));
  } else if (left >= 8) {
    __builtin_memcpy(to, from, 8 * sizeof(float));
    __builtin_memcpy(to + count - 8, from + count - 8, 8 * sizeof(float));
  } else if (left >= 4) {
    __builtin_memcpy(to, from, 4 * sizeof(float));
    __builtin_memcpy(to + count - 4, from + count - 4, 4 * sizeof(float));
  } else {
    for (std::size_t k = 0; k < left; ++k) to[k] = from[k];
  }
}

}  // namespace Kestrune::DSP
