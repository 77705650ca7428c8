#include "ambivox/audio/virtualdeviceformats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ambivox/audio/virtualdeviceidentity.h"

namespace Kestrune::Audio {
namespace {

using Platform::WAVEFORMATEXTENSIBLE;

TEST(VirtualDeviceIdentity, NamesTheServiceAndTheEndpoint) {
  const auto identity = MakeVirtualDeviceIdentity();
  EXPECT_EQ(identity.serviceName, "kestrune_VirtualDevice");
  EXPECT_EQ(identity.deviceName, "Kestrune Virtual Audio Device");
}

// The table's order and every field of its records, as the 40 bytes the driver receives.
TEST(VirtualDeviceFormatTable, HoldsEightRatesOfFourSampleTypes) {
  const auto table = MakeVirtualDeviceFormatTable();
  ASSERT_EQ(table.size(), 32u);
  const uint32_t rates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
  struct Type {
    uint16_t tag, cbSize, container, valid;
    bool isFloat;
  };
  const Type types[] = {{1, 0, 16, 16, false}, {0xFFFE, 22, 24, 24, false}, {0xFFFE, 22, 32, 32, false},
                        {0xFFFE, 22, 32, 32, true}};
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& entry = table[i];
    const Type& type = types[i % 4];
    SCOPED_TRACE(i);
    EXPECT_EQ(entry.Format.nSamplesPerSec, rates[i / 4]);
    EXPECT_EQ(entry.Format.wFormatTag, type.tag);
    EXPECT_EQ(entry.Format.cbSize, type.cbSize);
    EXPECT_EQ(entry.Format.nChannels, 2);
    EXPECT_EQ(entry.Format.wBitsPerSample, type.container);
    EXPECT_EQ(entry.Format.nBlockAlign, type.container * 2 / 8);
    EXPECT_EQ(entry.Format.nAvgBytesPerSec, entry.Format.nBlockAlign * rates[i / 4]);
    EXPECT_EQ(entry.Samples.wValidBitsPerSample, type.valid);
    EXPECT_EQ(entry.dwChannelMask, 3u);
    EXPECT_EQ(entry.SubFormat,
              type.isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM);
  }
}

TEST(VirtualDeviceFormatTable, SixteenBitEntryBytesOnTheWire) {
  const auto entry = MakeVirtualDeviceFormatTable()[4];  // 48 kHz, 16-bit
  uint8_t bytes[40];
  std::memcpy(bytes, &entry, sizeof bytes);
  const uint8_t expected[40] = {0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE, 0x02, 0x00, 0x04, 0x00,
                                0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

WAVEFORMATEXTENSIBLE Extensible(uint32_t rate, uint16_t container, uint16_t valid, bool isFloat) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format = {0xFFFE, 2, rate, rate * container / 4, static_cast<uint16_t>(container / 4), container, 22};
  f.Samples.wValidBitsPerSample = valid;
  f.dwChannelMask = 3;
  f.SubFormat = isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

TEST(DriverFormat, StreamFormatFollowsTheExtension) {
  struct Case {
    WAVEFORMATEXTENSIBLE format;
    uint64_t bits;
    bool isFloat, hasMask;
  };
  WAVEFORMATEXTENSIBLE plain{};
  plain.Format = {1, 2, 44100, 176400, 4, 16, 0};
  for (const Case& c : {Case{Extensible(48000, 32, 24, false), 24, false, true},
                        Case{Extensible(96000, 32, 32, true), 32, true, true}, Case{plain, 16, false, false}}) {
    const auto format = StreamFormatFromDriverFormat(c.format);
    EXPECT_EQ(format.sampleRate, c.format.Format.nSamplesPerSec);
    EXPECT_EQ(format.bitsPerSample, c.bits);
    EXPECT_EQ(format.channelCount, 2u);
    EXPECT_EQ(format.channelLayout, ChannelLayoutFromChannelCount(2));
    EXPECT_EQ(format.sampleLayout, kSampleLayoutInterleaved);
    EXPECT_EQ(format.isFloat, c.isFloat);
    EXPECT_EQ(format.hasChannelMask, c.hasMask);
    EXPECT_EQ(format.channelMask, c.hasMask ? 3u : 0u);
  }
}

TEST(DriverFormat, ImpossibleValuesAreRefused) {
  EXPECT_FALSE(CheckDriverFormat(Extensible(48000, 32, 32, false)));
  for (const auto& entry : MakeVirtualDeviceFormatTable()) EXPECT_FALSE(CheckDriverFormat(entry));
  auto noChannels = Extensible(48000, 32, 32, false);
  noChannels.Format.nChannels = 0;
  auto noRate = Extensible(48000, 32, 32, false);
  noRate.Format.nSamplesPerSec = 0;
  auto oddBits = Extensible(48000, 32, 32, false);
  oddBits.Format.wBitsPerSample = 12;
  auto wrongAlign = Extensible(48000, 32, 32, false);
  wrongAlign.Format.nBlockAlign = 6;
  auto tooManyValid = Extensible(48000, 16, 24, false);
  auto noValid = Extensible(48000, 32, 0, false);
  for (const auto& bad : {noChannels, noRate, oddBits, wrongAlign, tooManyValid, noValid}) {
    const auto why = CheckDriverFormat(bad);
    ASSERT_TRUE(why);
    EXPECT_EQ(why->rfind("Invalid virtual audio device format", 0), 0u) << *why;
  }
}

}  // namespace
}  // namespace Kestrune::Audio
