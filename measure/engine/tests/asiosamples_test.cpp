/*
 * Checks how samples pass between a driver's raw bytes and the engine's buffers: the peak level of
 * driver samples, the planar copy made for playback, and the append to a recording. Driver bytes
 * are made by writing normalised floats through the sample buffer interface, so the expected
 * values carry the rounding of the chosen type. The tests over several formats walk tables of type
 * pairs, which include pairs of equal width that differ only in being integer or float.
 */
#include "measure/engine/asiosamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/int24.h"

namespace Kestrune::Audio {
namespace {

// The fields are the bytes per sample and whether they are floating point. The last two kinds have
// the same size, so only the flag tells them apart.
constexpr AsioSampleKind kInt16{2, false}, kInt24{3, false}, kInt32{4, false}, kFloat32{4, true};

// Driver bytes of `values` (normalised) in `kind`, written through the system's conversion.
std::vector<uint8_t> DriverSamples(const std::vector<float>& values, AsioSampleKind kind) {
  std::vector<uint8_t> bytes(values.size() * kind.bytes);
  // The empty row of the peak test ends up here. It then passes the data pointer of an empty
  // vector with a count of 0, so the peak must come out as 0 without a read.
  if (values.empty()) return bytes;
  // One planar channel holds its samples back to back, which lets a single copy take them all.
  auto buffer = CreatePlanarAudioSampleBuffer(kind.bytes * 8, 1, values.size(), kind.isFloat);
  auto it = buffer->GetChannelIterator(0);
  for (float v : values) {
    it->GetSample().Set(v);
    it->Next();
  }
  // A new iterator is needed for the start address, because the one above has moved past the last
  // sample.
  std::memcpy(bytes.data(), buffer->GetChannelIterator(0)->GetPointer(), bytes.size());
  return bytes;
}

// The row ending in -0.6 has no positive value and its peak in the last place: a signed maximum
// would give -0.05, and a loop that stops one short would give 0.3.
TEST(AsioPeakLevel, IsTheLargestMagnitudeWhicheverItsSign) {
  struct Case {
    AsioSampleKind kind;
    std::vector<float> values;
    float peak;
  };
  const Case cases[] = {
      {kInt16, {0.1f, -0.75f, 0.5f, 0.0f, 0.2f}, 0.75f},
      {kInt16, {0.25f, 0.5f, -0.125f}, 0.5f},
      {kInt24, {0.1f, -0.75f, 0.5f, 0.0f, 0.2f}, 0.75f},
      {kInt24, {-1.0f}, 1.0f},
      {kInt32, {0.1f, 0.2f, -0.9f, 0.3f, 0.4f, 0.6f}, 0.9f},
      {kFloat32, {0.1f, -0.75f, 0.5f, 0.0f, 0.2f}, 0.75f},
      {kFloat32, {-0.3f, -0.2f, -0.1f, -0.05f, -0.6f}, 0.6f},
      {kFloat32, {}, 0.0f},
  };
  for (const Case& c : cases) {
    const auto bytes = DriverSamples(c.values, c.kind);
    // The tolerance covers 16-bit rounding, where one step is about 3.1e-5.
    EXPECT_NEAR(ComputePeakLevel(bytes.data(), c.values.size(), c.kind), c.peak, 1e-4)
        << c.kind.bytes << " bytes, float " << c.kind.isFloat << ", first " << (c.values.empty() ? 0 : c.values[0]);
  }
}

TEST(AsioPeakLevel, CountsOnlyTheSamplesAsked) {
  const auto bytes = DriverSamples({0.25f, 0.5f, 0.9f}, kInt16);
  EXPECT_NEAR(ComputePeakLevel(bytes.data(), 2, kInt16), 0.5f, 1e-4);
}

// A buffer of `channels` whose channel c holds (c + 1) / 10 + i / 1000 at frame i.
std::unique_ptr<IAudioSampleBuffer> Ramp(bool planar, uint64_t bits, bool isFloat, uint64_t channels, uint64_t frames) {
  auto buffer = planar ? CreatePlanarAudioSampleBuffer(bits, channels, frames, isFloat)
                       : CreateInterleavedAudioSampleBuffer(bits, channels, frames, isFloat);
  for (uint64_t c = 0; c < channels; ++c) {
    auto it = buffer->GetChannelIterator(c);
    for (uint64_t i = 0; i < frames; ++i, it->Next()) it->GetSample().Set(static_cast<float>((c + 1) / 10.0 + i / 1000.0));
  }
  buffer->SetLength(frames);
  return buffer;
}

TEST(AsioPlaybackConversion, MakesAPlanarCopyInTheDriversTypeUnlessTheBufferIsOne) {
  struct Case {
    bool planar;
    uint64_t bits;
    bool isFloat;
    uint64_t driverBits;
    bool driverFloat;
    bool converted;
  };
  const Case cases[] = {
      {true, 32, false, 32, false, false},  {true, 16, false, 16, false, false}, {true, 24, false, 24, false, false},
      {false, 16, false, 16, false, true},  {false, 16, false, 24, false, true}, {true, 16, false, 32, true, true},
      {true, 32, true, 32, false, true},    // same size, but floats played as integers would be noise
      {true, 32, false, 32, true, true},    {false, 32, true, 16, false, true},
  };
  for (const Case& c : cases) {
    auto source = Ramp(c.planar, c.bits, c.isFloat, 2, 100);
    auto converted = ConvertToPlanarAudioSampleBuffer(*source, c.driverBits, c.driverFloat);
    const std::string name = std::to_string(c.bits) + (c.planar ? " planar" : " interleaved") + " to " +
                             std::to_string(c.driverBits) + (c.driverFloat ? " float" : "");
    // A null result means that the source already has the driver's layout, width and number type,
    // and no copy was made.
    ASSERT_EQ(converted != nullptr, c.converted) << name;
    if (!converted) continue;
    EXPECT_TRUE(converted->HasFormat(c.driverBits, kSampleLayoutPlanar, 2, 100, c.driverFloat)) << name;
    EXPECT_EQ(converted->GetLength(), 100u) << name;
    for (uint64_t ch = 0; ch < 2; ++ch) {
      auto from = source->GetChannelIterator(ch);
      auto to = converted->GetChannelIterator(ch);
      // Frame 5 holds 0.105 in channel 0 and 0.205 in channel 1. Swapped channels are off by 0.1
      // and a shift of one frame by 0.001, both far above the tolerance of about 3.1e-5.
      for (int i = 0; i < 100; ++i, from->Next(), to->Next())
        ASSERT_NEAR(to->GetSample().Get(), from->GetSample().Get(), 1.0 / 32000) << name << " channel " << ch << " frame " << i;
    }
  }
}

TEST(AsioRecordingAppend, CopiesTheDriversTypeAndConvertsAnyOther) {
  struct Case {
    AsioSampleKind driver;
    uint64_t recordingBits;
    bool recordingFloat;
    // Zero for the rows where the types match, one 16-bit step where the recording is narrower,
    // and 1e-6 for the remaining conversions.
    double tolerance;
  };
  const Case cases[] = {
      {kInt16, 16, false, 0}, {kInt24, 24, false, 0}, {kInt32, 32, false, 0}, {kFloat32, 32, true, 0},
      {kInt24, 16, false, 1.0 / 32767}, {kFloat32, 16, false, 1.0 / 32767}, {kInt32, 16, false, 1.0 / 32767},
      {kInt16, 24, false, 1e-6},       {kFloat32, 32, false, 1e-6},        {kInt16, 32, true, 1e-6},
  };
  const std::vector<float> values{0.5f, -0.25f, 0.999f, -1.0f, 0.0f, 0.123f};
  for (const Case& c : cases) {
    const auto bytes = DriverSamples(values, c.driver);
    auto recording = CreateInterleavedAudioSampleBuffer(c.recordingBits, 1, 10, c.recordingFloat);
    auto to = recording->GetChannelIterator(0);
    to->Advance(1);  // one sample already recorded
    // The caller decides between copy and conversion. Equal width is not enough: 32-bit floats
    // recorded as 32-bit integers must be converted.
    const bool same = c.recordingBits == c.driver.bytes * 8 && c.recordingFloat == c.driver.isFloat;
    AppendAsioSamples(bytes.data(), values.size(), c.driver, *to, same);
    const auto* first = static_cast<uint8_t*>(recording->GetChannelIterator(0)->GetPointer());
    // Six values after the one already there make 7 samples: 14 bytes at 16 bits, 21 at 24 and 28
    // at 32.
    EXPECT_EQ(to->GetPointer(), first + (values.size() + 1) * c.recordingBits / 8) << "points past the samples";
    auto check = recording->GetChannelIterator(0);
    check->Next();
    // The expected value is read from the driver's bytes rather than from the float list, so
    // rounding to the driver's type does not count against the tolerance.
    for (size_t i = 0; i < values.size(); ++i, check->Next())
      EXPECT_NEAR(check->GetSample().Get(), AsioSampleValue(bytes.data(), i, c.driver), c.tolerance + 1e-7)
          << c.driver.bytes << " bytes into " << c.recordingBits << " bits, sample " << i;
  }
}

}  // namespace
}  // namespace Kestrune::Audio
