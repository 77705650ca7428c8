#include "ambivox/audio/virtualdeviceformats.h"

#include "core/shared/formatstring.h"

namespace Kestrune::Audio {
namespace {

using Platform::WAVEFORMATEXTENSIBLE;

struct SampleType {
  bool isFloat;
  uint16_t validBits;
  uint16_t containerBytes;
};

constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
constexpr SampleType kSampleTypes[] = {{false, 16, 2}, {false, 24, 3}, {false, 32, 4}, {true, 32, 4}};
constexpr uint16_t kChannels = 2;

WAVEFORMATEXTENSIBLE MakeEntry(uint32_t rate, const SampleType& type) {
  WAVEFORMATEXTENSIBLE entry{};
  const bool extensible = type.validBits > 16;
  entry.Format.wFormatTag = extensible ? Platform::WAVE_FORMAT_EXTENSIBLE : Platform::WAVE_FORMAT_PCM;
  entry.Format.cbSize = extensible ? Platform::kWaveFormatExtensibleExtraBytes : 0;
  entry.Format.nChannels = kChannels;
  entry.Format.nSamplesPerSec = rate;
  entry.Format.wBitsPerSample = static_cast<uint16_t>(type.containerBytes * 8);
  entry.Format.nBlockAlign = static_cast<uint16_t>(entry.Format.wBitsPerSample * kChannels / 8);
  entry.Format.nAvgBytesPerSec = entry.Format.nBlockAlign * rate;
  entry.Samples.wValidBitsPerSample = type.validBits;
  entry.dwChannelMask = Platform::SPEAKER_FRONT_LEFT | Platform::SPEAKER_FRONT_RIGHT;
  entry.SubFormat = type.isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM;
  return entry;
}

}  // namespace

std::vector<WAVEFORMATEXTENSIBLE> MakeVirtualDeviceFormatTable() {
  std::vector<WAVEFORMATEXTENSIBLE> table;
  for (const uint32_t rate : kRates)
    for (const SampleType& type : kSampleTypes) table.push_back(MakeEntry(rate, type));
  return table;
}

std::optional<std::string> CheckDriverFormat(const WAVEFORMATEXTENSIBLE& format) {
  const auto& head = format.Format;
  const unsigned bits = head.wBitsPerSample;
  if (head.nChannels == 0 || head.nSamplesPerSec == 0 || bits == 0 || bits % 8 != 0 || bits > 64 ||
      head.nBlockAlign != head.nChannels * bits / 8)
    return FormatString("Invalid virtual audio device format (channels %u, rate %u, bits %u, block align %u)",
                        head.nChannels, head.nSamplesPerSec, bits, head.nBlockAlign);
  if (head.wFormatTag == Platform::WAVE_FORMAT_EXTENSIBLE &&
      (format.Samples.wValidBitsPerSample == 0 || format.Samples.wValidBitsPerSample > bits))
    return FormatString("Invalid virtual audio device format (valid bits %u of %u)",
                        format.Samples.wValidBitsPerSample, bits);
  return std::nullopt;
}

CAudioStreamFormat StreamFormatFromDriverFormat(const WAVEFORMATEXTENSIBLE& format) {
  CAudioStreamFormat result;
  result.sampleRate = format.Format.nSamplesPerSec;
  result.bitsPerSample = format.Format.wBitsPerSample;
  result.channelCount = format.Format.nChannels;
  result.channelLayout = ChannelLayoutFromChannelCount(format.Format.nChannels);
  result.sampleLayout = kSampleLayoutInterleaved;
  if (format.Format.wFormatTag == Platform::WAVE_FORMAT_EXTENSIBLE) {
    result.isFloat = format.SubFormat == Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    result.hasChannelMask = true;
    result.channelMask = format.dwChannelMask;
    result.bitsPerSample = format.Samples.wValidBitsPerSample;
  }
  return result;
}

bool SameSound(const CAudioStreamFormat& a, const CAudioStreamFormat& b) {
  return a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample && a.channelCount == b.channelCount &&
         a.channelLayout == b.channelLayout && a.isFloat == b.isFloat;
}

}  // namespace Kestrune::Audio
