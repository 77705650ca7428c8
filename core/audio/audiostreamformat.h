#pragma once

#include <cstdint>

#include "platform/coreaudio/waveformatextensible.h"

namespace Kestrune::Audio {

// Values of CAudioStreamFormat::sampleLayout. Code that accepts only interleaved data tests bit 0.
inline constexpr uint32_t kSampleLayoutInterleaved = 1;
inline constexpr uint32_t kSampleLayoutPlanar = 2;

// Layout code of a channel count: 1, 2, 3, 6, 7 and 8 channels have codes 1 to 6, every other count 0.
uint32_t ChannelLayoutFromChannelCount(uint64_t channels);

// The format of a stream, writer, reader or sample buffer.
struct CAudioStreamFormat {
  uint64_t sampleRate = 0;
  uint64_t bitsPerSample = 0;  // valid bits for a format read from the extensible form
  uint64_t channelCount = 0;
  uint32_t channelLayout = 0;
  uint32_t sampleLayout = 0;
  bool isFloat = false;
  bool hasChannelMask = false;
  uint32_t channelMask = 0;  // 0 unless hasChannelMask

  bool operator==(const CAudioStreamFormat&) const = default;

  // Reads a format that is not extensible. The float flag comes only from an extensible sub-format.
  // An extensible tag whose cbSize is too small for the extension throws "invalid audio stream format".
  static CAudioStreamFormat FromWaveFormat(const Platform::WAVEFORMATEX& format);
  // Reads a format that may be the head of a WAVEFORMATEXTENSIBLE; with the extensible tag the valid bits,
  // channel mask and sub-format come from the extension. Throws like FromWaveFormat.
  static CAudioStreamFormat FromWaveFormatExtensible(const Platform::WAVEFORMATEX& format);
  // Always the extensible form, with the container size equal to the valid bits.
  Platform::WAVEFORMATEXTENSIBLE ToWaveFormatExtensible() const;
};

}  // namespace Kestrune::Audio
