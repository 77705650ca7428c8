#pragma once

#include <cstdint>
#include <memory>

#include "core/audio/channelaudiosampleiterator.h"

namespace Kestrune::Audio {

// One block of frames in one sample type and layout. `length` never exceeds `capacity`; both count frames.
class IAudioSampleBuffer {
 public:
  virtual ~IAudioSampleBuffer() = default;
  // Zeroes the first `length` frames of every channel.
  virtual void Clear() = 0;
  virtual uint32_t GetSampleLayout() const = 0;
  virtual uint64_t GetBitsPerSample() const = 0;
  virtual uint64_t GetLength() const = 0;
  virtual uint64_t GetCapacity() const = 0;
  // No range test is made on `channel`.
  virtual std::unique_ptr<IChannelAudioSampleIterator> GetChannelIterator(uint64_t channel) = 0;
  // Reallocates to `frames`, keeping the frames that fit and zeroing the rest; `length` is not changed.
  virtual void SetCapacity(uint64_t frames) = 0;
  virtual uint64_t GetChannelCount() const = 0;
  virtual bool HasFormat(uint64_t bits, uint32_t layout, uint64_t channels, uint64_t frames, bool isFloat) const = 0;
  // Throws CException (kind 3) when `frames` exceeds the capacity.
  virtual void SetLength(uint64_t frames) = 0;
};

}  // namespace Kestrune::Audio
