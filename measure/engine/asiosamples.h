#pragma once

// Sample handling of the ASIO measurement context: peaks of driver halves, playback buffers converted to
// the driver's samples once, and driver samples appended to a recording.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/audio/audiosamplebuffer.h"

namespace Kestrune::Audio {

// A driver sample type the context accepts: little-endian, unaligned, 16, 24 or 32 bits, the 32-bit one
// integer or float.
struct AsioSampleKind {
  uint32_t bytes = 0;
  bool isFloat = false;

  bool operator==(const AsioSampleKind&) const = default;
};

// The normalised value of driver sample i, signed, as the system's sample conversion gives it.
float AsioSampleValue(const void* samples, size_t i, AsioSampleKind kind);

// The largest magnitude among `count` samples, from 0.
float ComputePeakLevel(const void* samples, size_t count, AsioSampleKind kind);

// A planar copy of `source` in the driver's sample type (16, 24 or 32 bits, 32 as float or integer), with
// the source's channels and length; empty when the source is already planar in that type and is played
// as it is.
std::unique_ptr<IAudioSampleBuffer> ConvertToPlanarAudioSampleBuffer(IAudioSampleBuffer& source, uint64_t bits, bool isFloat);

// Appends `count` driver samples at `to`, which then points past them: copied as they are when the
// recording holds the driver's own type, else converted through their normalised values.
void AppendAsioSamples(const void* samples, size_t count, AsioSampleKind kind, IChannelAudioSampleIterator& to,
                       bool sameType);

}  // namespace Kestrune::Audio
