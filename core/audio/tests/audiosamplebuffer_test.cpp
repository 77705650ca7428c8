/*
 * Exercises the sample buffers made by the factory functions, running many of the checks once per
 * combination of sample type and layout. A kind from the table goes through Create, Fill writes
 * one marker per channel and frame through the channel iterators, and ReadChannel reads them back
 * as floats. Integer samples cannot hold every float, so expected values come from Rounded, which
 * sends the same float through a one-sample buffer of the same kind. The other tests cover refused
 * bit depths and layouts, the timestamped variant and copying between buffers of different types.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/shared/exception.h"

namespace Kestrune::Audio {
namespace {

// Layout is 1 for interleaved and 2 for planar, the same numbers GetSampleLayout reports, so 3 -
// layout is the other one.
struct BufferKind {
  const char* name;
  uint64_t bits;
  bool isFloat;
  uint32_t layout;
};

const BufferKind kKinds[] = {
    {"interleaved short", 16, false, 1}, {"interleaved int24", 24, false, 1}, {"interleaved int", 32, false, 1},
    {"interleaved float", 32, true, 1},  {"planar short", 16, false, 2},      {"planar int24", 24, false, 2},
    {"planar int", 32, false, 2},        {"planar float", 32, true, 2},
};

// Any layout other than 1 ends up planar here, so a mistyped layout in the table shows up only
// when a test compares it with GetSampleLayout or HasFormat.
std::unique_ptr<IAudioSampleBuffer> Create(const BufferKind& kind, uint64_t channels, uint64_t frames) {
  return kind.layout == 1 ? CreateInterleavedAudioSampleBuffer(kind.bits, channels, frames, kind.isFloat)
                          : CreatePlanarAudioSampleBuffer(kind.bits, channels, frames, kind.isFloat);
}

// Sample c of frame f holds a value that tells them apart in every sample type.
float Marker(uint64_t channel, uint64_t frame) { return 0.5f / float(1 + channel) - 0.01f * float(frame); }

// Writes through iterators only and never sets the length, so a fresh buffer still has length 0
// afterwards. The Clear test depends on that. The frame count must not exceed the capacity.
void Fill(IAudioSampleBuffer& buffer, uint64_t frames) {
  for (uint64_t c = 0; c < buffer.GetChannelCount(); ++c) {
    auto it = buffer.GetChannelIterator(c);
    for (uint64_t f = 0; f < frames; ++f, it->Next()) {
      // Channel 1, frame 3 gets 0.5 / 2 - 0.03 = 0.22. With the few channels and frames used here
      // the markers stay between 0 and 0.5, far from full scale.
      it->GetSample().Set(Marker(c, f));
    }
  }
}

// Reads as many frames as asked for, whatever the buffer's length is, which lets tests look at the
// frames behind the length.
std::vector<float> ReadChannel(IAudioSampleBuffer& buffer, uint64_t channel, uint64_t frames) {
  std::vector<float> values;
  auto it = buffer.GetChannelIterator(channel);
  for (uint64_t f = 0; f < frames; ++f, it->Next()) {
    values.push_back(it->GetSample().Get());
  }
  return values;
}

// Gives the value that x turns into once stored in this sample type. Comparing against it allows
// exact equality, with no tolerance to choose per bit depth.
float Rounded(const BufferKind& kind, float x) {
  auto buffer = Create(kind, 1, 1);
  auto it = buffer->GetChannelIterator(0);
  return it->GetSample().Set(x).Get();
}

TEST(AudioSampleBufferTest, FactoriesPickTheSampleTypeAndLayout) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto buffer = Create(kind, 3, 64);
    EXPECT_EQ(buffer->GetSampleLayout(), kind.layout);
    EXPECT_EQ(buffer->GetBitsPerSample(), kind.bits);
    EXPECT_EQ(buffer->GetChannelCount(), 3u);
    EXPECT_EQ(buffer->GetCapacity(), 64u);
    // A new buffer has room for 64 frames but counts none as filled until SetLength is called.
    EXPECT_EQ(buffer->GetLength(), 0u);
    EXPECT_TRUE(buffer->HasFormat(kind.bits, kind.layout, 3, 64, kind.isFloat));
    // From here on each call changes a single property, so a HasFormat that ignored one of them
    // would fail on exactly that line.
    EXPECT_FALSE(buffer->HasFormat(kind.bits, kind.layout, 3, 64, !kind.isFloat));
    EXPECT_FALSE(buffer->HasFormat(kind.bits, 3 - kind.layout, 3, 64, kind.isFloat));
    EXPECT_FALSE(buffer->HasFormat(kind.bits, kind.layout, 2, 64, kind.isFloat));
    // The capacity has to match exactly: asking for 63 fails although 64 frames would be enough.
    EXPECT_FALSE(buffer->HasFormat(kind.bits, kind.layout, 3, 63, kind.isFloat));
    // The wrong depth must differ from the kind's own, so 16-bit kinds are asked for 24 and the
    // others for 16.
    EXPECT_FALSE(buffer->HasFormat(kind.bits == 16 ? 24 : 16, kind.layout, 3, 64, kind.isFloat));
  }
}

TEST(AudioSampleBufferTest, SixteenBitIgnoresTheFloatFlag) {
  // The float flag is true in the request, yet the buffer has to describe itself as an integer
  // one.
  auto buffer = CreateInterleavedAudioSampleBuffer(16, 2, 8, true);
  EXPECT_TRUE(buffer->HasFormat(16, 1, 2, 8, false));
}

TEST(AudioSampleBufferTest, HasFormatOfAStereoFloatBuffer) {
  // Two near misses beside the match: the same size with integer samples, and the same samples in
  // planar order.
  auto interleavedFloat = CreateInterleavedAudioSampleBuffer(32, 2, 480, true);
  auto interleavedInt = CreateInterleavedAudioSampleBuffer(32, 2, 480, false);
  auto planarFloat = CreatePlanarAudioSampleBuffer(32, 2, 480, true);
  EXPECT_TRUE(interleavedFloat->HasFormat(32, 1, 2, 480, true));
  EXPECT_FALSE(interleavedInt->HasFormat(32, 1, 2, 480, true));
  EXPECT_FALSE(planarFloat->HasFormat(32, 1, 2, 480, true));
}

TEST(AudioSampleBufferTest, UnsupportedBitDepthsAreRefused) {
  // The values lie below, between and above the supported 16, 24 and 32.
  for (uint64_t bits : {0, 8, 20, 64}) {
    // Both factories have the same signature, so pointers to them fit into one list.
    for (const auto& create : {CreateInterleavedAudioSampleBuffer, CreatePlanarAudioSampleBuffer}) {
      try {
        create(bits, 2, 16, false);
        // Reached only when the factory did not throw. The failure is not fatal, so the remaining
        // combinations still run.
        ADD_FAILURE() << bits << " bits accepted";
      } catch (const CException& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported bit depth " + std::to_string(bits));
        EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
      }
    }
  }
}

TEST(AudioSampleBufferTest, IteratorsWalkTheChannel) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto buffer = Create(kind, 3, 5);
    Fill(*buffer, 5);
    for (uint64_t c = 0; c < 3; ++c) {
      const std::vector<float> values = ReadChannel(*buffer, c, 5);
      for (uint64_t f = 0; f < 5; ++f) {
        EXPECT_EQ(values[f], Rounded(kind, Marker(c, f))) << "channel " << c << " frame " << f;
      }
    }
    // Advance(n) lands where n calls of Next do; the pointer follows the layout's stride.
    auto stepped = buffer->GetChannelIterator(1);
    auto jumped = buffer->GetChannelIterator(1);
    // The address has to be saved before Advance moves the iterator, since the distance is
    // measured from here.
    const auto* start = static_cast<const uint8_t*>(jumped->GetPointer());
    stepped->Next();
    stepped->Next();
    stepped->Next();
    jumped->Advance(3);
    EXPECT_EQ(jumped->GetPointer(), stepped->GetPointer());
    EXPECT_EQ(jumped->GetSample().Get(), Rounded(kind, Marker(1, 3)));
    // Interleaved samples of one channel are a whole frame apart, three samples here, while planar
    // ones are adjacent.
    const uint64_t stride = kind.layout == 1 ? 3 : 1;
    // Measured in bytes because 24-bit samples take three: three steps are 3 * 3 * 24 / 8 = 27
    // bytes interleaved and 9 planar.
    EXPECT_EQ(static_cast<const uint8_t*>(jumped->GetPointer()) - start,
              static_cast<std::ptrdiff_t>(3 * stride * kind.bits / 8));
  }
}

TEST(AudioSampleBufferTest, InterleavedDataHoldsFramesSideBySide) {
  auto buffer = CreateInterleavedAudioSampleBuffer(16, 2, 4, false);
  Fill(*buffer, 4);
  // The raw data pointer belongs to the interleaved base class. Casting to a reference throws if
  // the factory returned some other type, instead of yielding null.
  const short* data = static_cast<const short*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*buffer).GetData());
  for (uint64_t f = 0; f < 4; ++f) {
    for (uint64_t c = 0; c < 2; ++c) {
      short expected = 0;
      // Wrapping a local short applies the same conversion as the buffer does, so only the
      // position in memory is left to compare.
      CAudioSample<short>(&expected).Set(Marker(c, f));
      // Frame 3 of channel 1 has to be at index 3 * 2 + 1 = 7, the last of the eight samples.
      EXPECT_EQ(data[f * 2 + c], expected);
    }
  }
}

TEST(AudioSampleBufferTest, SetLengthUpToTheCapacity) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto buffer = Create(kind, 2, 100);
    buffer->SetLength(100);
    EXPECT_EQ(buffer->GetLength(), 100u);
    // Moves away from 100 first, so that a refused call which still changed the length, or clamped
    // it to the capacity, would be noticed below.
    buffer->SetLength(40);
    try {
      buffer->SetLength(101);
      ADD_FAILURE() << "length beyond capacity accepted";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "Can't set length more than the buffer capacity! Buffer length: 101, actual size: 100");
      EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
    }
    EXPECT_EQ(buffer->GetLength(), 40u);
  }
}

TEST(AudioSampleBufferTest, ClearZeroesExactlyTheLength) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto buffer = Create(kind, 2, 6);
    Fill(*buffer, 6);
    buffer->Clear();  // length 0: nothing changes
    for (uint64_t c = 0; c < 2; ++c) {
      EXPECT_EQ(ReadChannel(*buffer, c, 6)[0], Rounded(kind, Marker(c, 0)));
    }
    buffer->SetLength(4);
    buffer->Clear();
    for (uint64_t c = 0; c < 2; ++c) {
      const std::vector<float> values = ReadChannel(*buffer, c, 6);
      for (uint64_t f = 0; f < 6; ++f) {
        // Frames 4 and 5 lie behind the length and must keep their markers.
        EXPECT_EQ(values[f], f < 4 ? 0.0f : Rounded(kind, Marker(c, f))) << "channel " << c << " frame " << f;
      }
    }
  }
}

TEST(AudioSampleBufferTest, SetCapacityKeepsFramesAndZeroFills) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto buffer = Create(kind, 2, 4);
    Fill(*buffer, 4);
    // One less than the four frames written, to show below that growing keeps frames up to the old
    // capacity and not just up to the length.
    buffer->SetLength(3);

    // Channel 1 is used because its address depends on the layout as well as on the storage. The
    // pointer is only compared, never read.
    auto* before = buffer->GetChannelIterator(1)->GetPointer();
    buffer->SetCapacity(4);
    EXPECT_EQ(buffer->GetChannelIterator(1)->GetPointer(), before) << "same capacity keeps the storage";

    buffer->SetCapacity(7);
    EXPECT_EQ(buffer->GetCapacity(), 7u);
    EXPECT_EQ(buffer->GetLength(), 3u);
    EXPECT_TRUE(buffer->HasFormat(kind.bits, kind.layout, 2, 7, kind.isFloat));
    for (uint64_t c = 0; c < 2; ++c) {
      const std::vector<float> values = ReadChannel(*buffer, c, 7);
      for (uint64_t f = 0; f < 7; ++f) {
        // Frame 3 survives although the length is 3; frames 4 to 6 are new and read as zero.
        EXPECT_EQ(values[f], f < 4 ? Rounded(kind, Marker(c, f)) : 0.0f) << "channel " << c << " frame " << f;
      }
    }

    // Only frames 0 and 1 exist after this, so the loop below reads no more than two.
    buffer->SetCapacity(2);
    EXPECT_EQ(buffer->GetLength(), 3u) << "shrinking leaves the length alone";
    for (uint64_t c = 0; c < 2; ++c) {
      const std::vector<float> values = ReadChannel(*buffer, c, 2);
      EXPECT_EQ(values[1], Rounded(kind, Marker(c, 1)));
    }
  }
}

// Reads the samples without any Fill or Clear before, so the zeros must come from the creation
// itself.
TEST(AudioSampleBufferTest, Int24StorageStartsAtZero) {
  for (uint32_t layout : {1u, 2u}) {
    auto buffer = Create({"int24", 24, false, layout}, 2, 8);
    for (uint64_t c = 0; c < 2; ++c) {
      for (float value : ReadChannel(*buffer, c, 8)) {
        EXPECT_EQ(value, 0.0f);
      }
    }
  }
}

TEST(AudioSampleBufferTest, TimestampedInterleavedBuffersFollowTheFormat) {
  struct Case {
    uint64_t bits;
    bool isFloat;
  };
  for (const Case& c : {Case{16, false}, Case{24, false}, Case{32, false}, Case{32, true}}) {
    CAudioStreamFormat format;
    format.bitsPerSample = c.bits;
    format.isFloat = c.isFloat;
    format.channelCount = 6;
    format.sampleLayout = kSampleLayoutInterleaved;
    auto buffer = CreateTimestampedInterleavedAudioSampleBuffer(format, 480);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->HasFormat(c.bits, 1, 6, 480, c.isFloat));
    EXPECT_EQ(buffer->timestamp, 0u);
    EXPECT_EQ(buffer->streamPosition, 0u);
  }
}

TEST(AudioSampleBufferTest, TimestampedInterleavedBufferRefusesOtherLayouts) {
  CAudioStreamFormat format;
  format.bitsPerSample = 32;
  format.channelCount = 2;
  // Planar is refused along with the unknown numbers, because this factory builds interleaved
  // buffers only.
  for (uint32_t layout : {0u, 2u, 3u}) {
    format.sampleLayout = layout;
    try {
      CreateTimestampedInterleavedAudioSampleBuffer(format, 16);
      ADD_FAILURE() << "layout " << layout << " accepted";
    } catch (const CException& e) {
      EXPECT_EQ(std::string(e.what()), "Unsupported audio sample layout " + std::to_string(layout));
      EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
    }
  }
  // With the layout valid again, the bit depth is the only reason left to throw.
  format.sampleLayout = 1;
  format.bitsPerSample = 8;
  EXPECT_THROW(CreateTimestampedInterleavedAudioSampleBuffer(format, 16), CException);
}

TEST(CopySamplesTest, ConvertsBetweenTypesAndLayoutsThroughFloat) {
  auto source = CreateInterleavedAudioSampleBuffer(16, 2, 8, false);
  auto destination = CreatePlanarAudioSampleBuffer(32, 2, 8, true);
  Fill(*source, 8);
  for (uint64_t c = 0; c < 2; ++c) {
    auto to = destination->GetChannelIterator(c);
    auto from = source->GetChannelIterator(c);
    CopySamples(*to, *from, 8);
  }
  for (uint64_t c = 0; c < 2; ++c) {
    // Exact equality holds because the float destination stores what the 16-bit source returned,
    // without rounding it a second time.
    EXPECT_EQ(ReadChannel(*destination, c, 8), ReadChannel(*source, c, 8));
  }
}

TEST(CopySamplesTest, CopiesOnlyTheCount) {
  auto source = CreatePlanarAudioSampleBuffer(32, 1, 4, true);
  auto destination = CreatePlanarAudioSampleBuffer(24, 1, 4, false);
  Fill(*source, 4);
  auto to = destination->GetChannelIterator(0);
  auto from = source->GetChannelIterator(0);
  CopySamples(*to, *from, 2);
  const std::vector<float> values = ReadChannel(*destination, 0, 4);
  EXPECT_NE(values[1], 0.0f);
  // The destination was never filled, so this relies on 24-bit storage starting at zero.
  EXPECT_EQ(values[2], 0.0f);
  EXPECT_EQ(values[3], 0.0f);
}

}  // namespace
}  // namespace Kestrune::Audio
