#pragma once

#include <cstdint>
#include <memory>

#include "core/audio/audiostreamformat.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/audio/planaraudiosamplebuffer.h"

namespace Kestrune::Audio {

// The factories pick the sample type from the depth: 16 short, 24 int24_t, 32 float or int by `isFloat`.
// Any other depth throws CException "Unsupported bit depth %zu" (kind 3).

std::unique_ptr<IAudioSampleBuffer> CreateInterleavedAudioSampleBuffer(uint64_t bits, uint64_t channels,
                                                                       uint64_t frames, bool isFloat);

std::unique_ptr<IAudioSampleBuffer> CreatePlanarAudioSampleBuffer(uint64_t bits, uint64_t channels, uint64_t frames,
                                                                  bool isFloat);

template <class T>
std::unique_ptr<IAudioSampleBuffer> MakePlanarAudioSampleBuffer(uint64_t channels, uint64_t frames) {
  return std::make_unique<CPlanarAudioSampleBuffer<T, CPlanarAudioSampleBufferBase>>(channels, frames);
}

// An interleaved buffer with the format's channel count and sample type, timestamps 0. A format whose sample
// layout is not interleaved throws CException "Unsupported audio sample layout %d" (kind 3).
std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase> CreateTimestampedInterleavedAudioSampleBuffer(
    const CAudioStreamFormat& format, uint64_t frames);

// The same over either interleaved base (CInterleavedAudioSampleBufferBase or its timestamped form): the
// pool buffers of the writers.
template <class Base>
std::unique_ptr<Base> CreateInterleavedAudioSampleBufferOf(const CAudioStreamFormat& format, uint64_t frames);

// A planar buffer over CPlanarAudioSampleBufferBase or its timestamped form: the pool buffers of the ASIO
// writer. A format whose sample layout lacks the planar bit throws CException "Unsupported audio sample
// layout %d" (kind 3).
template <class Base>
std::unique_ptr<Base> CreatePlanarAudioSampleBufferOf(const CAudioStreamFormat& format, uint64_t frames);

}  // namespace Kestrune::Audio
