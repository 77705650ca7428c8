/*
 * Gives a buffer class its sample-format constants, channel iterators, format check and length
 * check from one place, for each supported sample type. The buffer derives from the template with
 * itself as the argument, so the base reaches the buffer's own storage through a static_cast. The
 * buffers' virtual methods forward here.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "core/audio/channelaudiosampleiterator.h"
#include "core/audio/int24.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

// Declared without a definition, so a buffer over any other sample type fails to compile.
template <class T>
struct SampleTraits;
template <>
struct SampleTraits<short> {
  static constexpr uint64_t kBits = 16;
  static constexpr bool kIsFloat = false;
};
template <>
struct SampleTraits<int24_t> {
  static constexpr uint64_t kBits = 24;
  static constexpr bool kIsFloat = false;
};
template <>
struct SampleTraits<int> {
  static constexpr uint64_t kBits = 32;
  static constexpr bool kIsFloat = false;
};
template <>
struct SampleTraits<float> {
  static constexpr uint64_t kBits = 32;
  static constexpr bool kIsFloat = true;
};

// What the buffer classes share over their sample type T. `Buffer` provides ChannelStart(channel),
// ChannelStride(), capacity_ and length_.
template <class T, class Buffer>
class CChannelTraits {
 public:
  using SampleType = T;
  static constexpr uint64_t kBitsPerSample = SampleTraits<T>::kBits;
  static constexpr bool kIsFloat = SampleTraits<T>::kIsFloat;

 protected:
  // Passes the capacity as the frame count, not the current length. The start pointer leads into
  // the present storage, which a later SetCapacity may replace.
  std::unique_ptr<IChannelAudioSampleIterator> MakeChannelIterator(uint64_t channel) {
    Buffer& buffer = static_cast<Buffer&>(*this);
    return std::make_unique<CChannelAudioSampleIterator<T>>(buffer.ChannelStart(channel), buffer.capacity_,
                                                            buffer.ChannelStride());
  }

  // `frames` is compared with the capacity: a 480-frame buffer holding 100 frames matches 480, not
  // 100. The float flag tells int from float, which both have 32 bits.
  bool HasSampleFormat(uint64_t bits, uint64_t channels, uint64_t frames, bool isFloat) const {
    const Buffer& buffer = static_cast<const Buffer&>(*this);
    return bits == kBitsPerSample && channels == buffer.GetChannelCount() && frames == buffer.capacity_ &&
           isFloat == kIsFloat;
  }

  void CheckedSetLength(uint64_t frames) {
    Buffer& buffer = static_cast<Buffer&>(*this);
    // A length equal to the capacity is allowed. On a throw the old length stays.
    if (frames > buffer.capacity_) {
      throw CException(
          FormatString("Can't set length more than the buffer capacity! Buffer length: %zu, actual size: %zu",
                       static_cast<size_t>(frames), static_cast<size_t>(buffer.capacity_)),
          UnexpectedError);
    }
    buffer.length_ = frames;
  }
};

}  // namespace Kestrune::Audio
