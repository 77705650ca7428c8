/*
 * Checks that ConvertBuffer carries samples between interleaved and planar buffers of integer and
 * float depths, leaves extra output channels alone, and throws on null or too small buffers. The
 * tests allocate through Make, write through Fill and read back through At. The last two use the
 * float view of the channel iterators, so one expected signal serves for each storage layout.
 */
#include "ambivox/audio/bufferconversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/channelaudiosampleiterator.h"
#include "core/shared/exception.h"

namespace Kestrune::Audio {
namespace {

std::unique_ptr<IAudioSampleBuffer> Make(bool planar, uint64_t bits, uint64_t channels, uint64_t frames, bool isFloat) {
  return planar ? CreatePlanarAudioSampleBuffer(bits, channels, frames, isFloat)
                : CreateInterleavedAudioSampleBuffer(bits, channels, frames, isFloat);
}

// The length comes from channel 0 alone, so there must be at least one channel and none may be
// longer than the first.
void Fill(IAudioSampleBuffer& buffer, const std::vector<std::vector<float>>& channels) {
  buffer.SetLength(channels[0].size());
  for (uint64_t c = 0; c < channels.size(); ++c) {
    auto it = buffer.GetChannelIterator(c);
    for (float v : channels[c]) {
      it->GetSample().Set(v);
      it->Next();
    }
  }
}

float At(IAudioSampleBuffer& buffer, uint64_t channel, uint64_t frame) {
  auto it = buffer.GetChannelIterator(channel);
  it->Advance(frame);
  return it->GetSample().Get();
}

TEST(BufferConversion, ConvertsEveryLayoutAndDepthThroughFloat) {
  struct Side {
    bool planar;
    uint64_t bits;
    bool isFloat;
  };
  const Side sides[] = {{false, 16, false}, {false, 24, false}, {false, 32, false},
                        {false, 32, true},  {true, 32, true},   {true, 16, false}};
  const std::vector<std::vector<float>> signal{{0.5f, -0.25f, 0.0f}, {-1.0f, 0.125f, 0.75f}};
  for (const Side& from : sides)
    for (const Side& to : sides) {
      // Room for 4 frames but only 3 are filled, so the length check below tells the source's
      // length from the capacity.
      auto source = Make(from.planar, from.bits, 2, 4, from.isFloat);
      Fill(*source, signal);
      auto destination = Make(to.planar, to.bits, 2, 4, to.isFloat);
      ConvertBuffer(source.get(), destination.get());
      ASSERT_EQ(destination->GetLength(), 3u);
      for (uint64_t c = 0; c < 2; ++c)
        for (uint64_t f = 0; f < 3; ++f) {
          // Within one step of the coarser side.
          const uint64_t bits = std::min(from.isFloat ? 24 : from.bits, to.isFloat ? 24 : to.bits);
          // A float counts as 24 bits, the width of its significand, and the tolerance is
          // 2^(1-bits): 1/32768 with a 16-bit side, 2^-23 between 24-bit and float.
          EXPECT_NEAR(At(*destination, c, f), signal[c][f], std::ldexp(1.0, 1 - int(bits)))
              << from.bits << "/" << from.planar << " -> " << to.bits << "/" << to.planar << " c" << c << " f" << f;
        }
    }
}

TEST(BufferConversion, FewerChannelsKeepTheRest) {
  auto source = Make(false, 16, 1, 2, false);
  Fill(*source, {{0.5f, 0.5f}});
  auto destination = Make(true, 32, 2, 2, true);
  // The 0.25 in channel 1 has no source counterpart and must come through untouched, hence the
  // exact comparison below.
  Fill(*destination, {{0.0f, 0.0f}, {0.25f, 0.25f}});
  ConvertBuffer(source.get(), destination.get());
  EXPECT_NEAR(At(*destination, 0, 1), 0.5f, 1.0 / 32768);
  EXPECT_EQ(At(*destination, 1, 1), 0.25f);
}

TEST(BufferConversion, MissingOrShortBuffersThrow) {
  std::unique_ptr<IAudioSampleBuffer> none;
  auto some = Make(true, 32, 2, 4, true);
  // Four frames are more than shortOne has room for, which the last check relies on.
  some->SetLength(4);
  auto shortOne = Make(true, 32, 2, 2, true);
  try {
    ConvertBuffer(none.get(), some.get());
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Cannot convert! Missing input data");
  }
  try {
    ConvertBuffer(some.get(), none.get());
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Cannot convert! Missing output placeholder");
  }
  EXPECT_THROW(ConvertBuffer(some.get(), shortOne.get()), CException);
}

}  // namespace
}  // namespace Kestrune::Audio
