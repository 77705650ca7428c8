#include "core/audio/windowsasiodevice.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

using namespace Platform;

template <int32_t Direction>
CWindowsAsioDevice<Direction>::CWindowsAsioDevice(std::shared_ptr<CAsioComWrapper> driver)
    : CAudioDevice(driver->GetClsid(), driver->GetName(), driver->GetClsid(), Direction, kAudioDeviceKindAsio, false, false),
      driver(std::move(driver)) {}

template <int32_t Direction>
uint64_t CWindowsAsioDevice<Direction>::GetChannelCount() {
  long inputs = 0, outputs = 0;
  const ASIOError result = driver->GetChannels(&inputs, &outputs);
  if (result != ASE_OK) throw CException(FormatString("IASIO::getChannels() failed with %ld", result), UnexpectedError);
  return static_cast<uint64_t>(Direction == kAudioDeviceInput ? inputs : outputs);
}

template <int32_t Direction>
ASIOChannelInfo CWindowsAsioDevice<Direction>::ChannelInfo(long channel) {
  ASIOChannelInfo info{};
  info.channel = channel;
  info.isInput = Direction == kAudioDeviceInput ? ASIOTrue : ASIOFalse;
  const ASIOError result = driver->GetChannelInfo(&info);
  if (result != ASE_OK) throw CException(FormatString("IASIO::getChannelInfo() failed with %ld", result), UnexpectedError);
  info.name[sizeof info.name - 1] = '\0';
  return info;
}

template <int32_t Direction>
std::string CWindowsAsioDevice<Direction>::GetChannelName(int index) {
  return ChannelInfo(index).name;
}

template <int32_t Direction>
double CWindowsAsioDevice<Direction>::SampleRate() {
  ASIOSampleRate rate = 0;
  const ASIOError result = driver->GetSampleRate(&rate);
  // A rate that is no rate (not above 0, not finite, beyond 32 bits) is a failure as 0 is.
  if (result != ASE_OK || !(rate > 0.0 && rate <= static_cast<double>(std::numeric_limits<uint32_t>::max())))
    throw CException(FormatString("IASIO::getSampleRate() failed with %ld", result), UnexpectedError);
  return rate;
}

template <int32_t Direction>
CAudioStreamFormat CWindowsAsioDevice<Direction>::GetStreamFormat() {
  const uint64_t channels = GetChannelCount();
  const ASIOChannelInfo info = ChannelInfo(0);
  bool bigEndian = false, isFloat = false;
  size_t validBits = 0;
  const uint8_t bits = DecodeAsioSampleType(static_cast<int>(info.type), &bigEndian, &validBits, &isFloat);
  const auto rate = static_cast<uint64_t>(SampleRate());
  return CAudioStreamFormat{rate, bits, channels, ChannelLayoutFromChannelCount(channels), kSampleLayoutPlanar, isFloat, false, 0};
}

template <int32_t Direction>
std::vector<uint32_t> CWindowsAsioDevice<Direction>::GetSupportedSampleRates() {
  static constexpr uint32_t table[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
  const auto current = static_cast<uint32_t>(SampleRate());
  std::vector<uint32_t> rates;
  bool placed = false;
  for (uint32_t rate : table) {
    if (rate == current) {
      rates.push_back(rate);
      placed = true;
      continue;
    }
    if (!placed && current < rate) {
      rates.push_back(current);
      placed = true;
    }
    if (driver->CanSampleRate(rate) == ASE_OK) rates.push_back(rate);
  }
  if (!placed) rates.push_back(current);
  return rates;
}

template class CWindowsAsioDevice<kAudioDeviceOutput>;
template class CWindowsAsioDevice<kAudioDeviceInput>;

namespace {

struct BufferSizeLimits {
  long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
};

BufferSizeLimits QueryBufferSize(CAsioComWrapper& driver) {
  BufferSizeLimits l;
  const ASIOError result = driver.GetBufferSize(&l.minimum, &l.maximum, &l.preferred, &l.granularity);
  if (result != ASE_OK) throw CException(FormatString("IASIO::getBufferSize() failed with %ld", result), UnexpectedError);
  return l;
}

}  // namespace

std::vector<int64_t> GetAsioBufferSizes(CWindowsAsioOutputDevice& device) {
  const BufferSizeLimits l = QueryBufferSize(*device.GetDriver());
  if (l.minimum < 1) throw CException(FormatString("Invalid minimum ASIO buffer size: %ld", l.minimum), UnexpectedError);
  if (l.maximum < 1) throw CException(FormatString("Invalid maximum ASIO buffer size: %ld", l.maximum), UnexpectedError);
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  const int64_t maximum = std::min<int64_t>(l.maximum, kLargest);
  std::vector<int64_t> sizes;
  int64_t size = l.granularity > 0 ? std::max<int64_t>(l.minimum, l.granularity) : l.minimum;
  while (size <= maximum && sizes.size() < kMaxAsioBufferSizes) {
    sizes.push_back(size);
    if (l.granularity == -1)
      size *= 2;
    else if (l.granularity > 0)
      size += l.granularity;
    else
      break;  // 0: the driver offers one size; below -1 has no meaning, so the first size alone
  }
  return sizes;
}

template <int32_t Direction>
int64_t GetAsioPreferredBufferSize(CWindowsAsioDevice<Direction>& device) {
  return QueryBufferSize(*device.GetDriver()).preferred;
}

template int64_t GetAsioPreferredBufferSize(CWindowsAsioDevice<kAudioDeviceOutput>&);
template int64_t GetAsioPreferredBufferSize(CWindowsAsioDevice<kAudioDeviceInput>&);

}  // namespace Kestrune::Audio
