/*
 * Copies audio between two sample buffers, choosing the path by whether exactly one side holds
 * 32-bit float. The destination's length is set after either path.
 */
#include "ambivox/audio/bufferconversion.h"

#include <algorithm>

#include "core/audio/channelaudiosampleiterator.h"
#include "core/audio/channelconversion.h"
#include "core/shared/exception.h"

namespace Kestrune::Audio {

namespace {

bool IsFloat(const IAudioSampleBuffer& buffer) {
  // The buffer's own layout, channel count and capacity are passed back, so the answer depends on
  // just the 32 bits and the float flag.
  return buffer.HasFormat(32, buffer.GetSampleLayout(), buffer.GetChannelCount(), buffer.GetCapacity(), true);
}

}  // namespace

void ConvertBuffer(IAudioSampleBuffer* source, IAudioSampleBuffer* destination) {
  if (!source) throw CException("Cannot convert! Missing input data", UnexpectedError);
  if (!destination) throw CException("Cannot convert! Missing output placeholder", UnexpectedError);
  const uint64_t frames = source->GetLength();
  if (IsFloat(*source) != IsFloat(*destination)) {
    // Integer to float or back: the whole-channel loops, with the same values as sample by sample.
    ConvertSamples(*source, *destination, frames);
  } else {
    // Checked before the first sample is written, so a destination that is too short keeps its
    // contents.
    if (frames > destination->GetCapacity()) throw CException("Cannot convert! Output placeholder too short", UnexpectedError);
    // With 8 source and 2 destination channels, channels 0 and 1 are copied.
    const uint64_t channels = std::min(source->GetChannelCount(), destination->GetChannelCount());
    for (uint64_t c = 0; c < channels; ++c) {
      auto from = source->GetChannelIterator(c);
      auto to = destination->GetChannelIterator(c);
      CopySamples(*to, *from, frames);
    }
  }
  destination->SetLength(frames);
}

}  // namespace Kestrune::Audio
