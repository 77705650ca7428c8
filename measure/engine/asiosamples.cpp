/*
 * Reads raw driver samples as normalised floats and moves them into the engine's buffers.
 * AsioSampleValue picks a reader by sample size, and both the peak scan and the converting branch
 * of the append go through it. The playback conversion works channel by channel through buffer
 * iterators instead.
 */
#include "measure/engine/asiosamples.h"

#include <cmath>
#include <cstring>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/int24.h"
#include "core/audio/sampleconversion.h"

namespace Kestrune::Audio {

namespace {

template <class T>
float ValueOf(const void* samples, size_t i) {
  T sample;
  std::memcpy(&sample, static_cast<const uint8_t*>(samples) + i * sizeof(T), sizeof(T));
  return SampleConversion<T>::ToFloat(sample);
}

}  // namespace

float AsioSampleValue(const void* samples, size_t i, AsioSampleKind kind) {
  switch (kind.bytes) {
    case 2:
      return ValueOf<short>(samples, i);
    case 3:
      return ValueOf<int24_t>(samples, i);
    default:
      // Sizes other than 2 and 3 are read as four bytes, a default-made kind of 0 bytes included.
      return kind.isFloat ? ValueOf<float>(samples, i) : ValueOf<int>(samples, i);
  }
}

float ComputePeakLevel(const void* samples, size_t count, AsioSampleKind kind) {
  float peak = 0.0f;
  // fmax returns the other operand when one is NaN, so a NaN sample leaves the peak found so far.
  for (size_t i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(AsioSampleValue(samples, i, kind)));
  return peak;
}

std::unique_ptr<IAudioSampleBuffer> ConvertToPlanarAudioSampleBuffer(IAudioSampleBuffer& source, uint64_t bits, bool isFloat) {
  const uint64_t channels = source.GetChannelCount();
  if (source.HasFormat(bits, kSampleLayoutPlanar, channels, source.GetCapacity(), isFloat)) return nullptr;
  const uint64_t length = source.GetLength();
  auto target = CreatePlanarAudioSampleBuffer(bits, channels, length, isFloat);
  for (uint64_t c = 0; c < channels; ++c) {
    auto from = source.GetChannelIterator(c);
    auto to = target->GetChannelIterator(c);
    CopySamples(*to, *from, length);
  }
  target->SetLength(length);
  return target;
}

void AppendAsioSamples(const void* samples, size_t count, AsioSampleKind kind, IChannelAudioSampleIterator& to,
                       bool sameType) {
  if (sameType) {
    // 256 samples of 3 bytes copy 768 bytes at once, so the destination samples must lie side by
    // side with room for them.
    std::memcpy(to.GetPointer(), samples, count * kind.bytes);
    to.Advance(count);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    to.GetSample().Set(AsioSampleValue(samples, i, kind));
    to.Next();
  }
}

}  // namespace Kestrune::Audio
