/*
 * Translates between the Windows wave format structures and CAudioStreamFormat.
 * FromWaveFormatExtensible starts from the result of FromWaveFormat and then overrides it with the
 * extension's fields. Both go through ReadExtension, which tests cbSize before it touches bytes
 * beyond the head. ToWaveFormatExtensible goes the other way and computes the block size and byte
 * rate afresh.
 */
#include "core/audio/audiostreamformat.h"

#include <cstring>

#include "core/shared/exception.h"

namespace Kestrune::Audio {

namespace {

// The extension of an extensible format; `format` must carry the extensible tag. A head whose cbSize does not
// cover the extension has none to read, so the format is refused instead of reading past it.
Platform::WAVEFORMATEXTENSIBLE ReadExtension(const Platform::WAVEFORMATEX& format) {
  if (format.cbSize < Platform::kWaveFormatExtensibleExtraBytes) {
    throw CException("invalid audio stream format", InvalidAudioStreamFormat);
  }
  Platform::WAVEFORMATEXTENSIBLE extensible;
  // Copies more bytes than a WAVEFORMATEX holds, so `format` must refer to the head inside the
  // full block, not to a copy of the head alone.
  std::memcpy(&extensible, &format, sizeof extensible);
  return extensible;
}

}  // namespace

uint32_t ChannelLayoutFromChannelCount(uint64_t channels) {
  switch (channels) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    case 6:
      return 4;
    case 7:
      return 5;
    case 8:
      return 6;
    default:
      return 0;
  }
}

CAudioStreamFormat CAudioStreamFormat::FromWaveFormat(const Platform::WAVEFORMATEX& format) {
  CAudioStreamFormat result;
  result.sampleRate = format.nSamplesPerSec;
  result.bitsPerSample = format.wBitsPerSample;
  result.channelCount = format.nChannels;
  result.channelLayout = ChannelLayoutFromChannelCount(format.nChannels);
  result.sampleLayout = kSampleLayoutInterleaved;
  // With the extensible tag, a cbSize of 0 is read as a plain format and isFloat stays false; a
  // nonzero one that is too small throws.
  if (format.cbSize != 0 && format.wFormatTag == Platform::WAVE_FORMAT_EXTENSIBLE) {
    result.isFloat = ReadExtension(format).SubFormat == Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  }
  return result;
}

CAudioStreamFormat CAudioStreamFormat::FromWaveFormatExtensible(const Platform::WAVEFORMATEX& format) {
  CAudioStreamFormat result = FromWaveFormat(format);
  if (format.wFormatTag == Platform::WAVE_FORMAT_EXTENSIBLE) {
    const Platform::WAVEFORMATEXTENSIBLE extensible = ReadExtension(format);
    result.isFloat = extensible.SubFormat == Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    result.hasChannelMask = true;
    result.channelMask = extensible.dwChannelMask;
    // Replaces the container width: 24 valid bits in a 32-bit container become 24, and
    // ToWaveFormatExtensible would then describe 24-bit containers.
    result.bitsPerSample = extensible.Samples.wValidBitsPerSample;
  }
  return result;
}

Platform::WAVEFORMATEXTENSIBLE CAudioStreamFormat::ToWaveFormatExtensible() const {
  Platform::WAVEFORMATEXTENSIBLE result{};
  result.Format.wFormatTag = Platform::WAVE_FORMAT_EXTENSIBLE;
  result.Format.cbSize = Platform::kWaveFormatExtensibleExtraBytes;
  result.Format.nChannels = static_cast<uint16_t>(channelCount);
  result.Format.nSamplesPerSec = static_cast<uint32_t>(sampleRate);
  result.Format.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
  // Bytes per frame, needed by the byte rate below: 24 bits × 2 channels / 8 = 6, and at 48000 Hz
  // 288000 bytes per second.
  result.Format.nBlockAlign = static_cast<uint16_t>(bitsPerSample * channelCount / 8);
  result.Format.nAvgBytesPerSec = static_cast<uint32_t>(sampleRate * result.Format.nBlockAlign);
  result.Samples.wValidBitsPerSample = static_cast<uint16_t>(bitsPerSample);
  if (hasChannelMask) {
    result.dwChannelMask = channelMask;
  } else {
    // The first channelCount speaker positions; 32 or more channels take every position.
    result.dwChannelMask = channelCount >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << channelCount) - 1;
  }
  result.SubFormat = isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM;
  return result;
}

}  // namespace Kestrune::Audio
