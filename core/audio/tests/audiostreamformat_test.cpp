/*
 * Checks the conversion between the Windows wave format structures and CAudioStreamFormat in both
 * directions. PlainFormat and ExtensibleFormat build the input; the two readers, FromWaveFormat
 * and FromWaveFormatExtensible, often get the same structure, which pins down where they differ.
 * An extensible structure is handed over by its leading Format member, with the tag and cbSize
 * announcing that more follows. ToWaveFormatExtensible is checked field by field and by reading
 * its result back.
 */
#include "core/audio/audiostreamformat.h"

#include <gtest/gtest.h>

#include "core/shared/exception.h"

namespace Kestrune::Audio {
namespace {

using Platform::WAVEFORMATEX;
using Platform::WAVEFORMATEXTENSIBLE;

// The structure starts zeroed and cbSize is left at 0, which means no extension follows. Stereo at
// 16 bits and 44100 Hz gives a block of 4 bytes and 176400 bytes per second.
WAVEFORMATEX PlainFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = tag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

// The container size becomes wBitsPerSample and so determines the block size, while the valid bits
// are stored apart. Stereo with 24 valid bits in 32 has blocks of 8 bytes, not 6.
WAVEFORMATEXTENSIBLE ExtensibleFormat(uint16_t channels, uint32_t rate, uint16_t container, uint16_t valid,
                                      uint32_t mask, const Platform::GUID& subFormat) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format = PlainFormat(Platform::WAVE_FORMAT_EXTENSIBLE, channels, rate, container);
  // The extension adds 22 bytes: 2 for the samples union, 4 for the mask and 16 for the GUID.
  // PlainFormat left this at 0.
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = valid;
  format.dwChannelMask = mask;
  format.SubFormat = subFormat;
  return format;
}

TEST(ChannelLayoutTest, CodesByChannelCount) {
  // Only 1, 2, 3, 6, 7 and 8 channels have a code here. The other counts, 4 and 5 among them, give
  // 0.
  const std::pair<uint64_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0},
                                                 {6, 4}, {7, 5}, {8, 6}, {9, 0}, {32, 0}};
  for (const auto& [channels, code] : cases) {
    EXPECT_EQ(ChannelLayoutFromChannelCount(channels), code) << channels << " channels";
  }
}

TEST(AudioStreamFormatTest, PlainFormatsAreNeverFloatAndHaveNoMask) {
  for (uint16_t tag : {Platform::WAVE_FORMAT_PCM, Platform::WAVE_FORMAT_IEEE_FLOAT}) {
    // Tag 3 is the IEEE float one and goes with 32 bits; PCM is tried with 16.
    const WAVEFORMATEX plain = PlainFormat(tag, 2, 44100, tag == 3 ? 32 : 16);
    for (const CAudioStreamFormat& read :
         {CAudioStreamFormat::FromWaveFormat(plain), CAudioStreamFormat::FromWaveFormatExtensible(plain)}) {
      EXPECT_EQ(read.sampleRate, 44100u);
      EXPECT_EQ(read.bitsPerSample, plain.wBitsPerSample);
      EXPECT_EQ(read.channelCount, 2u);
      EXPECT_EQ(read.channelLayout, 2u);
      EXPECT_EQ(read.sampleLayout, kSampleLayoutInterleaved);
      // This includes the structure with the float tag: the tag alone does not make a format
      // float.
      EXPECT_FALSE(read.isFloat) << "tag " << tag;
      EXPECT_FALSE(read.hasChannelMask);
      EXPECT_EQ(read.channelMask, 0u);
    }
  }
}

TEST(AudioStreamFormatTest, ExtensibleFormatReadersDifferInWhatTheyTake) {
  // Container and valid bits differ so that the result tells which of the two a reader took.
  const WAVEFORMATEXTENSIBLE extensible = ExtensibleFormat(6, 96000, 32, 24, 0x3F, Platform::KSDATAFORMAT_SUBTYPE_PCM);

  const CAudioStreamFormat full = CAudioStreamFormat::FromWaveFormatExtensible(extensible.Format);
  EXPECT_EQ(full.bitsPerSample, 24u);
  EXPECT_EQ(full.channelLayout, 4u);
  EXPECT_FALSE(full.isFloat);
  EXPECT_TRUE(full.hasChannelMask);
  EXPECT_EQ(full.channelMask, 0x3Fu);

  // The plain reader keeps the container size and takes no mask.
  const CAudioStreamFormat head = CAudioStreamFormat::FromWaveFormat(extensible.Format);
  EXPECT_EQ(head.bitsPerSample, 32u);
  EXPECT_FALSE(head.hasChannelMask);
  EXPECT_EQ(head.channelMask, 0u);
}

TEST(AudioStreamFormatTest, FloatComesFromTheExtensibleSubFormat) {
  const WAVEFORMATEXTENSIBLE extensible =
      ExtensibleFormat(2, 48000, 32, 32, 3, Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // The plain reader does look at the sub format, although it leaves the mask and the valid bits
  // aside.
  EXPECT_TRUE(CAudioStreamFormat::FromWaveFormat(extensible.Format).isFloat);
  EXPECT_TRUE(CAudioStreamFormat::FromWaveFormatExtensible(extensible.Format).isFloat);
}

TEST(AudioStreamFormatTest, ExtensibleTagWithoutRoomForTheExtensionIsRefused) {
  WAVEFORMATEXTENSIBLE extensible = ExtensibleFormat(2, 48000, 32, 32, 3, Platform::KSDATAFORMAT_SUBTYPE_PCM);
  // The largest value is one byte short of the 22 that the extension needs.
  for (uint16_t cbSize : {0, 1, 21}) {
    extensible.Format.cbSize = cbSize;
    try {
      CAudioStreamFormat::FromWaveFormatExtensible(extensible.Format);
      ADD_FAILURE() << "cbSize " << cbSize << " was accepted";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "invalid audio stream format");
      EXPECT_EQ(e.GetErrorKind(), InvalidAudioStreamFormat);
    }
    // The plain reader reads no extension when cbSize is 0.
    if (cbSize == 0) {
      EXPECT_FALSE(CAudioStreamFormat::FromWaveFormat(extensible.Format).isFloat);
    } else {
      // A size that is neither 0 nor large enough is refused by this reader too.
      EXPECT_THROW(CAudioStreamFormat::FromWaveFormat(extensible.Format), CException);
    }
  }
}

// The fields up to mask are input and the last three are expected output. The mask counts only
// when hasMask is set.
struct ToExtensibleCase {
  uint64_t rate, bits, channels;
  bool isFloat;
  bool hasMask;
  uint32_t mask;
  uint16_t blockAlign;
  uint32_t bytesPerSecond;
  uint32_t expectedMask;
};

TEST(AudioStreamFormatTest, ToWaveFormatExtensible) {
  // Without a mask of its own a format gets one low bit per channel: 3 for two channels, 63 for
  // six, and all 32 bits from 32 channels on. A given mask is kept as it is, even when it is 0.
  // Block size is channels times bytes per sample, so six channels at 24 bits take 18 bytes, and
  // 96000 of those make 1728000 per second.
  const ToExtensibleCase cases[] = {
      {48000, 32, 2, true, false, 0, 8, 384000, 3},
      {44100, 16, 2, false, false, 0, 4, 176400, 3},
      {96000, 24, 6, false, false, 0, 18, 1728000, 63},
      {48000, 24, 2, false, true, 0x600, 6, 288000, 0x600},
      {48000, 32, 1, false, true, 0, 4, 192000, 0},
      {48000, 16, 32, false, false, 0, 64, 3072000, 0xFFFFFFFF},
      {48000, 16, 40, false, false, 0, 80, 3840000, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    CAudioStreamFormat format;
    format.sampleRate = c.rate;
    format.bitsPerSample = c.bits;
    format.channelCount = c.channels;
    format.isFloat = c.isFloat;
    format.hasChannelMask = c.hasMask;
    format.channelMask = c.mask;
    const WAVEFORMATEXTENSIBLE w = format.ToWaveFormatExtensible();
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    // The unary plus makes a temporary copy, so the macro does not bind a reference to a structure
    // field that may be unaligned.
    EXPECT_EQ(+w.Format.wFormatTag, Platform::WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(+w.Format.cbSize, 22);
    EXPECT_EQ(+w.Format.nChannels, c.channels);
    EXPECT_EQ(+w.Format.nSamplesPerSec, c.rate);
    EXPECT_EQ(+w.Format.wBitsPerSample, c.bits);
    EXPECT_EQ(+w.Samples.wValidBitsPerSample, c.bits);
    EXPECT_EQ(+w.Format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(+w.Format.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(+w.dwChannelMask, c.expectedMask);
    // Copied to a local for the same reason, as a GUID has no unary plus.
    const Platform::GUID subFormat = w.SubFormat;
    EXPECT_EQ(subFormat, c.isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM);
  }
}

TEST(AudioStreamFormatTest, A24BitValueInA32BitContainerComesBackPacked) {
  const WAVEFORMATEXTENSIBLE read = ExtensibleFormat(2, 48000, 32, 24, 3, Platform::KSDATAFORMAT_SUBTYPE_PCM);
  // Takes the 24 valid bits as the sample size, so the 32-bit container is forgotten from here on.
  const CAudioStreamFormat format = CAudioStreamFormat::FromWaveFormatExtensible(read.Format);
  const WAVEFORMATEXTENSIBLE written = format.ToWaveFormatExtensible();
  EXPECT_EQ(+written.Format.wBitsPerSample, 24);
  EXPECT_EQ(+written.Format.nBlockAlign, 6);
  // The byte layout changed from 8 to 6 bytes per frame, but reading the new structure gives an
  // equal format, so further round trips change nothing.
  EXPECT_EQ(CAudioStreamFormat::FromWaveFormatExtensible(written.Format), format);
}

}  // namespace
}  // namespace Kestrune::Audio
