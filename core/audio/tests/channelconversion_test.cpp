/*
 * Checks ConvertSamples, which converts whole buffers between float and integer samples, against
 * CopySamples, which goes through channel iterators one sample at a time. For each parameter set
 * the same input takes both ways and the resulting bytes must be equal, first from float to
 * integer and then from integer to float. The float input goes beyond full scale and includes
 * infinities and NaN. Further tests cover partial conversions, unequal channel counts and the
 * calls that are refused.
 */
#include "core/audio/channelconversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/shared/exception.h"

namespace Kestrune::Audio {
namespace {

// Values across and beyond full scale, with the special ones the saturation handles.
std::vector<float> TestSignal(uint64_t frames, uint64_t channel) {
  const float special[] = {0.0f,
                           -0.0f,
                           1.0f,
                           -1.0f,
                           0.5f,
                           -0.5f,
                           1.5f,
                           -1.5f,
                           0.99999994f,
                           -0.99999994f,
                           1e-7f,
                           -1e-7f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  std::vector<float> values(frames);
  for (uint64_t f = 0; f < frames; ++f) {
    // Shifting by seven per channel gives each channel a different sequence, so mixed-up channels
    // are noticed.
    const uint64_t i = f + channel * 7;
    // Every third value is a special one and the rest follow a sine reaching 1.2. Channel 0 meets
    // NaN at frame 42, where 42 / 3 = 14 is the last index of the table.
    values[f] = i % 3 == 0 ? special[(i / 3) % std::size(special)] : std::sin(0.37f * float(i)) * 1.2f;
  }
  return values;
}

// Each channel gets its own signal. The buffer needs a capacity of at least the given frames.
void FillFloat(IAudioSampleBuffer& buffer, uint64_t frames) {
  for (uint64_t c = 0; c < buffer.GetChannelCount(); ++c) {
    auto it = buffer.GetChannelIterator(c);
    for (float x : TestSignal(frames, c)) {
      it->GetSample().Set(x);
      it->Next();
    }
  }
}

// Raw integers across the whole range of the type, written through a float buffer so that every type is hit.
void FillInteger(IAudioSampleBuffer& buffer, uint64_t frames) {
  auto floats = CreatePlanarAudioSampleBuffer(32, buffer.GetChannelCount(), frames, true);
  for (uint64_t c = 0; c < buffer.GetChannelCount(); ++c) {
    auto it = floats->GetChannelIterator(c);
    for (uint64_t f = 0; f < frames; ++f, it->Next()) {
      // The multiplication scatters the steps of a ramp from -1 to just below 1. With 1031 frames
      // each step occurs once: frame 0 of channel 0 gets -1, and frame 1 gets step 7919 % 1031 =
      // 702, about 0.36.
      it->GetSample().Set(-1.0f + 2.0f * float((f * 7919 + c * 104729) % frames) / float(frames));
    }
    // The iterator used for writing has moved past the last frame, so reading needs a new one from
    // the start.
    auto from = floats->GetChannelIterator(c);
    auto to = buffer.GetChannelIterator(c);
    CopySamples(*to, *from, frames);
  }
}

// The bytes of one channel, read through the iterator's pointer, so NaN payloads compare too.
std::vector<uint8_t> ChannelBytes(IAudioSampleBuffer& buffer, uint64_t channel, uint64_t frames) {
  std::vector<uint8_t> bytes;
  // Whole bytes per sample: 2, 3 or 4 for the depths used here.
  const uint64_t size = buffer.GetBitsPerSample() / 8;
  auto it = buffer.GetChannelIterator(channel);
  for (uint64_t f = 0; f < frames; ++f, it->Next()) {
    const auto* p = static_cast<const uint8_t*>(it->GetPointer());
    // Takes only this channel's sample; in an interleaved buffer the iterator steps over the other
    // channels.
    bytes.insert(bytes.end(), p, p + size);
  }
  return bytes;
}

// The bits describe the integer side, as the float side has 32. Layout 1 is interleaved and 2 is
// planar.
struct ConversionCase {
  uint64_t bits;
  uint64_t channels;
  uint32_t integerLayout;
  uint32_t floatLayout;
};

class ChannelConversionTest : public testing::TestWithParam<ConversionCase> {
 protected:
  // All buffers get a capacity of kFrames, so a test can convert the full count into any of them.
  std::unique_ptr<IAudioSampleBuffer> Make(uint32_t layout, uint64_t bits, bool isFloat, uint64_t channels) {
    return layout == 1 ? CreateInterleavedAudioSampleBuffer(bits, channels, kFrames, isFloat)
                       : CreatePlanarAudioSampleBuffer(bits, channels, kFrames, isFloat);
  }
  static constexpr uint64_t kFrames = 1031;  // not a multiple of any vector width
};

// The whole-channel path gives exactly what the per-sample iterator path gives.
TEST_P(ChannelConversionTest, MatchesTheIteratorPath) {
  const ConversionCase c = GetParam();
  auto integers = Make(c.integerLayout, c.bits, false, c.channels);
  auto floats = Make(c.floatLayout, 32, true, c.channels);

  // Float to integer.
  FillFloat(*floats, kFrames);
  // A second buffer of the same format as the integer one, so that both results can be compared
  // byte by byte.
  auto viaIterators = Make(c.integerLayout, c.bits, false, c.channels);
  for (uint64_t ch = 0; ch < c.channels; ++ch) {
    auto to = viaIterators->GetChannelIterator(ch);
    auto from = floats->GetChannelIterator(ch);
    CopySamples(*to, *from, kFrames);
  }
  // No length has been set on either buffer: the conversion goes by the frame count passed in.
  ConvertSamples(*floats, *integers, kFrames);
  for (uint64_t ch = 0; ch < c.channels; ++ch) {
    EXPECT_EQ(ChannelBytes(*integers, ch, kFrames), ChannelBytes(*viaIterators, ch, kFrames)) << "channel " << ch;
  }

  // Integer to float.
  FillInteger(*integers, kFrames);
  auto floatsViaIterators = Make(c.floatLayout, 32, true, c.channels);
  for (uint64_t ch = 0; ch < c.channels; ++ch) {
    auto to = floatsViaIterators->GetChannelIterator(ch);
    auto from = integers->GetChannelIterator(ch);
    CopySamples(*to, *from, kFrames);
  }
  // Overwrites the float signal of the first half, which is no longer needed.
  ConvertSamples(*integers, *floats, kFrames);
  for (uint64_t ch = 0; ch < c.channels; ++ch) {
    EXPECT_EQ(ChannelBytes(*floats, ch, kFrames), ChannelBytes(*floatsViaIterators, ch, kFrames)) << "channel " << ch;
  }
}

// Mixes the three integer depths with one to six channels and all four pairings of layouts, though
// not every combination of them.
INSTANTIATE_TEST_SUITE_P(TypesAndLayouts, ChannelConversionTest,
                         testing::Values(ConversionCase{16, 2, 1, 2}, ConversionCase{24, 2, 1, 2},
                                         ConversionCase{32, 2, 1, 2}, ConversionCase{16, 1, 1, 2},
                                         ConversionCase{24, 3, 1, 2}, ConversionCase{32, 6, 1, 2},
                                         ConversionCase{16, 2, 2, 2}, ConversionCase{32, 2, 2, 1},
                                         ConversionCase{24, 2, 1, 1}, ConversionCase{16, 3, 2, 1}),
                         [](const testing::TestParamInfo<ConversionCase>& info) {
                           // Test names must be unique and consist of letters, digits and
                           // underscores, so the first case becomes 16bit_2ch_interleaved_planar.
                           const ConversionCase& c = info.param;
                           return std::to_string(c.bits) + "bit_" + std::to_string(c.channels) + "ch_" +
                                  (c.integerLayout == 1 ? "interleaved" : "planar") + "_" +
                                  (c.floatLayout == 1 ? "interleaved" : "planar");
                         });

TEST(ConvertSamplesTest, ConvertsOnlyTheFramesAndTheCommonChannels) {
  // The source has one channel more than the destination, so its third has nowhere to go and is
  // left out.
  auto source = CreateInterleavedAudioSampleBuffer(16, 3, 8, false);
  auto destination = CreatePlanarAudioSampleBuffer(32, 2, 8, true);
  FillInteger(*source, 8);
  for (uint64_t c = 0; c < 2; ++c) {
    // Zeroed beforehand so that frames the conversion did not touch can be told from converted
    // ones.
    std::memset(dynamic_cast<CPlanarAudioSampleBufferBase&>(*destination).GetChannelData(c), 0, 8 * sizeof(float));
  }
  ConvertSamples(*source, *destination, 5);
  for (uint64_t c = 0; c < 2; ++c) {
    auto from = source->GetChannelIterator(c);
    auto to = destination->GetChannelIterator(c);
    for (uint64_t f = 0; f < 8; ++f, from->Next(), to->Next()) {
      // Frames 5 to 7 have to stay zero although both buffers have room for eight.
      EXPECT_EQ(to->GetSample().Get(), f < 5 ? from->GetSample().Get() : 0.0f) << "channel " << c << " frame " << f;
    }
  }
}

TEST(ConvertSamplesTest, RefusesPairsWithoutExactlyOneFloatBuffer) {
  // All four buffers agree in channels and capacity, which leaves the sample types as the only
  // reason to refuse a pair.
  auto shorts = CreateInterleavedAudioSampleBuffer(16, 2, 8, false);
  auto ints = CreatePlanarAudioSampleBuffer(32, 2, 8, false);
  auto floats = CreatePlanarAudioSampleBuffer(32, 2, 8, true);
  auto moreFloats = CreateInterleavedAudioSampleBuffer(32, 2, 8, true);
  // One pair is integer on both sides and the other float on both sides.
  const std::pair<IAudioSampleBuffer*, IAudioSampleBuffer*> pairs[] = {{shorts.get(), ints.get()},
                                                                       {floats.get(), moreFloats.get()}};
  for (const auto& [from, to] : pairs) {
    try {
      ConvertSamples(*from, *to, 8);
      ADD_FAILURE() << "conversion accepted";
    } catch (const CException& e) {
      EXPECT_EQ(e.GetErrorKind(), InvalidAudioSampleBufferFormat);
    }
  }
}

TEST(ConvertSamplesTest, RefusesMoreFramesThanEitherCapacity) {
  auto source = CreateInterleavedAudioSampleBuffer(16, 2, 16, false);
  auto destination = CreatePlanarAudioSampleBuffer(32, 2, 8, true);
  try {
    // Nine frames fit the source's 16 but not the destination's 8, and the message names the
    // smaller capacity.
    ConvertSamples(*source, *destination, 9);
    ADD_FAILURE() << "conversion accepted";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Can't convert 9 frames, buffer capacity: 8");
    EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
  }
  // The limit itself is allowed: eight frames fill the destination completely.
  EXPECT_NO_THROW(ConvertSamples(*source, *destination, 8));
}

}  // namespace
}  // namespace Kestrune::Audio
