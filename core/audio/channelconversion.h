#pragma once

#include <cstdint>

#include "core/audio/audiosamplebuffer.h"
#include "core/audio/int24.h"

namespace Kestrune::Audio {

// Whole-channel conversions with exactly the values of CAudioSample<T>, as loops the compiler vectorises.
// Strides count samples between consecutive frames (the channel count for interleaved data, 1 for planar).
// T is short, int24_t or int.
// The float side is fastest when contiguous (stride 1).
template <class T>
void ConvertChannelToFloat(const T* source, uint64_t sourceStride, float* destination, uint64_t destinationStride,
                           uint64_t frames);
template <class T>
void ConvertChannelFromFloat(const float* source, uint64_t sourceStride, T* destination, uint64_t destinationStride,
                             uint64_t frames);

// Converts the first `frames` frames of every channel between an integer buffer and a float buffer, in either
// direction and any layouts; channels beyond the smaller channel count are left alone. Throws CException with
// kind 8 when both buffers are integer or both float, and kind 3 when `frames` exceeds a capacity.
void ConvertSamples(IAudioSampleBuffer& source, IAudioSampleBuffer& destination, uint64_t frames);

}  // namespace Kestrune::Audio
