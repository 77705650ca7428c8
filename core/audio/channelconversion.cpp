/*
 * Converts samples between integer types and 32-bit float, channel by channel, for any mix of
 * interleaved and planar buffers. ConvertSamples checks the pair of buffers and picks the integer
 * type, ConvertChannels finds each channel's first sample and stride, and ConvertChannelToFloat or
 * ConvertChannelFromFloat chooses a loop for those strides. ConvertSamples makes its format and
 * capacity checks before a sample is written.
 */
#include "core/audio/channelconversion.h"

#include <algorithm>

#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/audio/planaraudiosamplebuffer.h"
#include "core/audio/sampleconversion.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

namespace {

// The integer side's stride is fixed at compile time (1 and 2 cover planar, mono and stereo) or, with
// Stride 0, read at run time; the float side's stride is FloatStride, likewise.
template <uint64_t Stride, uint64_t FloatStride, class T>
void ToFloat(const T* __restrict source, uint64_t stride, float* __restrict destination, uint64_t floatStride,
             uint64_t frames) {
  // A nonzero template stride wins over the run-time argument and gives the compiler a constant
  // step. The __restrict pointers promise that source and destination don't overlap, so converting
  // in place is not allowed.
  const uint64_t step = Stride != 0 ? Stride : stride;
  const uint64_t floatStep = FloatStride != 0 ? FloatStride : floatStride;
  for (uint64_t f = 0; f < frames; ++f) {
    destination[f * floatStep] = SampleConversion<T>::ToFloat(source[f * step]);
  }
}

// Stride still means the integer side, which is the destination here: FromFloat<2, 1> reads
// source[0], [1], [2] and writes destination[0], [2], [4].
template <uint64_t Stride, uint64_t FloatStride, class T>
void FromFloat(const float* __restrict source, uint64_t floatStride, T* __restrict destination, uint64_t stride,
               uint64_t frames) {
  const uint64_t step = Stride != 0 ? Stride : stride;
  const uint64_t floatStep = FloatStride != 0 ? FloatStride : floatStride;
  for (uint64_t f = 0; f < frames; ++f) {
    destination[f * step] = SampleConversion<T>::FromFloat(source[f * floatStep]);
  }
}

// One channel of a buffer: its first sample and the samples between its frames.
struct SChannelView {
  void* first;
  // Counted in samples, not bytes, because the loops index typed pointers with it.
  uint64_t stride;
};

// `bytesPerSample` must be the size of the stored type, as it places the channel within the first
// interleaved frame: channel 1 of 16-bit stereo starts at byte 2 with stride 2. Planar channels
// ignore it and have stride 1. A buffer whose class doesn't match its reported layout makes the
// dynamic_cast throw std::bad_cast.
SChannelView ViewChannel(IAudioSampleBuffer& buffer, uint64_t channel, uint64_t bytesPerSample) {
  if (buffer.GetSampleLayout() == kSampleLayoutInterleaved) {
    auto& interleaved = dynamic_cast<CInterleavedAudioSampleBufferBase&>(buffer);
    return {static_cast<uint8_t*>(interleaved.GetData()) + channel * bytesPerSample, buffer.GetChannelCount()};
  }
  return {dynamic_cast<CPlanarAudioSampleBufferBase&>(buffer).GetChannelData(channel), 1};
}

bool IsFloatBuffer(const IAudioSampleBuffer& buffer) {
  // The buffer's own layout, channel count and capacity are passed back to it, leaving only the
  // 32-bit float question open.
  return buffer.HasFormat(32, buffer.GetSampleLayout(), buffer.GetChannelCount(), buffer.GetCapacity(), true);
}

// T is the integer type in both directions; `toFloat` tells which buffer holds it.
template <class T>
void ConvertChannels(IAudioSampleBuffer& source, IAudioSampleBuffer& destination, uint64_t frames, bool toFloat) {
  // Surplus channels are skipped: six into two converts channels 0 and 1, and two into six leaves
  // destination channels 2 to 5 as they were.
  const uint64_t channels = std::min(source.GetChannelCount(), destination.GetChannelCount());
  for (uint64_t c = 0; c < channels; ++c) {
    if (toFloat) {
      const SChannelView from = ViewChannel(source, c, sizeof(T));
      const SChannelView to = ViewChannel(destination, c, sizeof(float));
      ConvertChannelToFloat(static_cast<const T*>(from.first), from.stride, static_cast<float*>(to.first), to.stride,
                            frames);
    } else {
      const SChannelView from = ViewChannel(source, c, sizeof(float));
      const SChannelView to = ViewChannel(destination, c, sizeof(T));
      ConvertChannelFromFloat(static_cast<const float*>(from.first), from.stride, static_cast<T*>(to.first), to.stride,
                              frames);
    }
  }
}

}  // namespace

template <class T>
void ConvertChannelToFloat(const T* source, uint64_t sourceStride, float* destination, uint64_t destinationStride,
                           uint64_t frames) {
  // The fixed-stride loops need contiguous floats. Interleaved 16-bit stereo into planar float has
  // strides 2 and 1 and takes ToFloat<2, 1>; into interleaved stereo float it takes the run-time
  // loop.
  if (destinationStride != 1) {
    return ToFloat<0, 0>(source, sourceStride, destination, destinationStride, frames);
  }
  switch (sourceStride) {
    case 1:
      return ToFloat<1, 1>(source, 1, destination, 1, frames);
    case 2:
      return ToFloat<2, 1>(source, 2, destination, 1, frames);
    default:
      return ToFloat<0, 1>(source, sourceStride, destination, 1, frames);
  }
}

template <class T>
void ConvertChannelFromFloat(const float* source, uint64_t sourceStride, T* destination, uint64_t destinationStride,
                             uint64_t frames) {
  if (sourceStride != 1) {
    return FromFloat<0, 0>(source, sourceStride, destination, destinationStride, frames);
  }
  switch (destinationStride) {
    case 1:
      return FromFloat<1, 1>(source, 1, destination, 1, frames);
    case 2:
      // The template arguments put the integer stride first, while the call puts the float source
      // first, so 2 and 1 swap places.
      return FromFloat<2, 1>(source, 1, destination, 2, frames);
    default:
      return FromFloat<0, 1>(source, 1, destination, destinationStride, frames);
  }
}

// Code elsewhere can link against these three integer types only; another sample type needs its
// own pair of instantiations.
template void ConvertChannelToFloat<short>(const short*, uint64_t, float*, uint64_t, uint64_t);
template void ConvertChannelToFloat<int24_t>(const int24_t*, uint64_t, float*, uint64_t, uint64_t);
template void ConvertChannelToFloat<int>(const int*, uint64_t, float*, uint64_t, uint64_t);
template void ConvertChannelFromFloat<short>(const float*, uint64_t, short*, uint64_t, uint64_t);
template void ConvertChannelFromFloat<int24_t>(const float*, uint64_t, int24_t*, uint64_t, uint64_t);
template void ConvertChannelFromFloat<int>(const float*, uint64_t, int*, uint64_t, uint64_t);

void ConvertSamples(IAudioSampleBuffer& source, IAudioSampleBuffer& destination, uint64_t frames) {
  const bool sourceIsFloat = IsFloatBuffer(source);
  // Equal answers mean two float or two integer buffers. Going from 16 to 24 bits therefore takes
  // two calls with a float buffer between them.
  if (sourceIsFloat == IsFloatBuffer(destination)) {
    throw CException(FormatString("Unsupported sample conversion from %zu to %zu bits: one buffer must be float",
                                  static_cast<size_t>(source.GetBitsPerSample()),
                                  static_cast<size_t>(destination.GetBitsPerSample())),
                     InvalidAudioSampleBufferFormat);
  }
  // The limit is capacity, not length, and no length is read or changed here. With capacities 480
  // and 512, 480 frames pass and 481 throw; 0 frames convert nothing.
  const uint64_t capacity = std::min(source.GetCapacity(), destination.GetCapacity());
  if (frames > capacity) {
    throw CException(FormatString("Can't convert %zu frames, buffer capacity: %zu", static_cast<size_t>(frames),
                                  static_cast<size_t>(capacity)),
                     UnexpectedError);
  }
  const uint64_t integerBits = sourceIsFloat ? destination.GetBitsPerSample() : source.GetBitsPerSample();
  switch (integerBits) {
    case 16:
      return ConvertChannels<short>(source, destination, frames, !sourceIsFloat);
    case 24:
      return ConvertChannels<int24_t>(source, destination, frames, !sourceIsFloat);
    // Takes the 32-bit integer buffers, the one depth left of those the buffer factories make.
    default:
      return ConvertChannels<int>(source, destination, frames, !sourceIsFloat);
  }
}

}  // namespace Kestrune::Audio
