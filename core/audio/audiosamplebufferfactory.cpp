/*
 * Builds sample buffers whose element type is known only at run time. WithSampleType turns a bit
 * depth and float flag into a template argument, and the factories hand it a lambda that
 * constructs the concrete class for that type. The factories taking a CAudioStreamFormat check the
 * sample layout first, so a format with a wrong layout and a wrong depth reports the layout.
 */
#include "core/audio/audiosamplebufferfactory.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

namespace {

// Calls make.template operator()<T>() with the sample type of (bits, isFloat).
template <class Result, class Make>
Result WithSampleType(uint64_t bits, bool isFloat, Make make) {
  // `isFloat` is read only at 32 bits: (32, true) gives float and (32, false) int, but (24, true)
  // still gives int24_t.
  switch (bits) {
    case 16:
      return make.template operator()<short>();
    case 24:
      return make.template operator()<int24_t>();
    case 32:
      if (isFloat) {
        return make.template operator()<float>();
      }
      return make.template operator()<int>();
    default:
      throw CException(FormatString("Unsupported bit depth %zu", static_cast<size_t>(bits)), UnexpectedError);
  }
}

}  // namespace

std::unique_ptr<IAudioSampleBuffer> CreateInterleavedAudioSampleBuffer(uint64_t bits, uint64_t channels,
                                                                       uint64_t frames, bool isFloat) {
  // The result type is named because make_unique yields a different pointer type for each T; all
  // convert to this one.
  return WithSampleType<std::unique_ptr<IAudioSampleBuffer>>(bits, isFloat, [&]<class T>() {
    return std::make_unique<CInterleavedAudioSampleBuffer<T, CInterleavedAudioSampleBufferBase>>(channels, frames);
  });
}

std::unique_ptr<IAudioSampleBuffer> CreatePlanarAudioSampleBuffer(uint64_t bits, uint64_t channels, uint64_t frames,
                                                                  bool isFloat) {
  // Goes through the header's MakePlanarAudioSampleBuffer, so a caller that knows T at compile
  // time gets the same class without the depth switch.
  return WithSampleType<std::unique_ptr<IAudioSampleBuffer>>(
      bits, isFloat, [&]<class T>() { return MakePlanarAudioSampleBuffer<T>(channels, frames); });
}

template <class Base>
std::unique_ptr<Base> CreateInterleavedAudioSampleBufferOf(const CAudioStreamFormat& format, uint64_t frames) {
  // Only layout 1 is interleaved; any other value, odd ones included, is refused rather than answered with no
  // buffer, which a pool would hand on as a null buffer.
  if (format.sampleLayout != kSampleLayoutInterleaved) {
    throw CException(FormatString("Unsupported audio sample layout %d", static_cast<int>(format.sampleLayout)),
                     UnexpectedError);
  }
  return WithSampleType<std::unique_ptr<Base>>(format.bitsPerSample, format.isFloat, [&]<class T>() {
    return std::make_unique<CInterleavedAudioSampleBuffer<T, Base>>(format.channelCount, frames);
  });
}

// The template's body is visible only here, so a further Base needs its own instantiation or its
// callers fail to link.
template std::unique_ptr<CInterleavedAudioSampleBufferBase> CreateInterleavedAudioSampleBufferOf(
    const CAudioStreamFormat& format, uint64_t frames);
template std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase> CreateInterleavedAudioSampleBufferOf(
    const CAudioStreamFormat& format, uint64_t frames);

template <class Base>
std::unique_ptr<Base> CreatePlanarAudioSampleBufferOf(const CAudioStreamFormat& format, uint64_t frames) {
  // A bit test, not the equality used for interleaved buffers: layout 1 gives 1 & 2 = 0 and
  // throws, 2 passes, and so would 3.
  if (!(format.sampleLayout & kSampleLayoutPlanar)) {
    throw CException(FormatString("Unsupported audio sample layout %d", static_cast<int>(format.sampleLayout)),
                     UnexpectedError);
  }
  return WithSampleType<std::unique_ptr<Base>>(format.bitsPerSample, format.isFloat, [&]<class T>() {
    return std::make_unique<CPlanarAudioSampleBuffer<T, Base>>(format.channelCount, frames);
  });
}

template std::unique_ptr<CTimestampedPlanarAudioSampleBufferBase> CreatePlanarAudioSampleBufferOf(
    const CAudioStreamFormat& format, uint64_t frames);

std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase> CreateTimestampedInterleavedAudioSampleBuffer(
    const CAudioStreamFormat& format, uint64_t frames) {
  // Base appears only in the return type, so it can't be deduced from the arguments and must be
  // named.
  return CreateInterleavedAudioSampleBufferOf<CTimestampedInterleavedAudioSampleBufferBase>(format, frames);
}

}  // namespace Kestrune::Audio
