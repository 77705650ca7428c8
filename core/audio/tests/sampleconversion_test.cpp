/*
 * Pins the conversion between float samples and stored integers of 16, 24 and 32 bits in both
 * directions, and the byte layout of the 24-bit type. Two helpers put the view class over a single
 * sample, one to write and one to read, and tables of inputs and expected values run through them.
 * The comparisons are exact, so a changed scale, rounding or limit shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/audio/audiosample.h"

namespace Kestrune::Audio {
namespace {

// NaN fails each ordered comparison, so range checks alone would let it through to an integer
// cast, where the result is undefined. The tables expect 0 for it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Widens the stored sample to int32_t, so that one case type serves all three widths.
template <class T>
int32_t Stored(float x) {
  T sample{};
  CAudioSample<T>(&sample).Set(x);
  return static_cast<int32_t>(sample);
}

template <class T>
float Read(int32_t value) {
  T sample(value);
  return CAudioSample<T>(&sample).Get();
}

struct SetCase {
  float x;
  int32_t stored;
};

TEST(SampleConversionTest, ShortSet) {
  // The expected values fit a scale of 32767 above zero and 32768 below, with the fraction cut
  // off: 0.5 gives 16383.5, stored as 16383, and -0.5 gives exactly -16384.
  const SetCase cases[] = {{1.0f, 32767},
                           {-1.0f, -32768},
                           {0.5f, 16383},
                           {-0.5f, -16384},
                           {0.0f, 0},
                           {-0.0f, 0},
                           {-1.0f / 32768.0f, -1},
                           {0.99999f, 32766},
                           // Beyond full scale saturates instead of wrapping.
                           {1.5f, 32767},
                           {-1.5f, -32768},
                           {100.0f, 32767},
                           {kInfinity, 32767},
                           {-kInfinity, -32768},
                           {kNaN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Stored<short>(c.x), c.stored) << c.x;
  }
}

TEST(SampleConversionTest, Int24Set) {
  // Here both signs share the scale 8388607, so -1.0 does not reach the lowest code. -8388608 is
  // left for inputs beyond -1.0.
  const SetCase cases[] = {
      {1.0f, 8388607}, {-1.0f, -8388607}, {0.5f, 4194303},         {-0.5f, -4194303},    {0.0f, 0},
      {1.5f, 8388607}, {-1.5f, -8388608}, {-1.0000002f, -8388608}, {kInfinity, 8388607}, {kNaN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Stored<int24_t>(c.x), c.stored) << c.x;
  }
}

TEST(SampleConversionTest, IntSet) {
  // The scale is 2^31. The largest float below 1 is 1 - 2^-24, which gives 2^31 - 128 =
  // 2147483520.
  const SetCase cases[] = {{0.5f, 1073741824},
                           {-0.5f, -1073741824},
                           {-1.0f, std::numeric_limits<int>::min()},
                           {0.0f, 0},
                           {0x1p-31f, 1},
                           {0.99999994f, 2147483520},
                           // +1.0 gives 2^31, one past the range: saturates.
                           {1.0f, std::numeric_limits<int>::max()},
                           {2.0f, std::numeric_limits<int>::max()},
                           {-2.0f, std::numeric_limits<int>::min()},
                           {-kInfinity, std::numeric_limits<int>::min()},
                           {kNaN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Stored<int>(c.x), c.stored) << c.x;
  }
}

struct GetCase {
  int32_t stored;
  float value;
};

TEST(SampleConversionTest, Get) {
  // Reading divides by 32767 above zero and by 32768 below, so both ends of the range give exactly
  // 1 in magnitude.
  const GetCase shortCases[] = {
      {32767, 1.0f}, {-32768, -1.0f}, {0, 0.0f}, {16384, 16384.0f / 32767.0f}, {-16384, -0.5f}};
  for (const auto& c : shortCases) {
    EXPECT_EQ(Read<short>(c.stored), c.value) << c.stored;
  }
  // One divisor for both signs: the lowest code reads slightly below -1.0, as 8388608 / 8388607.
  const GetCase int24Cases[] = {
      {8388607, 1.0f}, {-8388607, -1.0f}, {-8388608, -1.00000012f}, {0, 0.0f}, {4194304, 4194304.0f / 8388607.0f}};
  for (const auto& c : int24Cases) {
    EXPECT_EQ(Read<int24_t>(c.stored), c.value) << c.stored;
  }
  const GetCase intCases[] = {{2147483647, 1.0f},  // rounded to 2^31 first
                              {std::numeric_limits<int>::min(), -1.0f},
                              {1073741824, 0.5f},
                              {1, 0x1p-31f},
                              {0, 0.0f}};
  for (const auto& c : intCases) {
    EXPECT_EQ(Read<int>(c.stored), c.value) << c.stored;
  }
}

TEST(SampleConversionTest, FloatPassesThrough) {
  // -3.5 shows that float samples are not limited to full scale.
  for (float x : {0.25f, -3.5f, 1e-30f}) {
    float sample = 0.0f;
    CAudioSample<float> view(&sample);
    EXPECT_EQ(view.Set(x).Get(), x);
  }
}

TEST(Int24Test, LittleEndianTwosComplement) {
  // The lowest byte comes first, and the top bit of the third byte is the sign: 00 00 80 reads as
  // -8388608.
  const struct {
    int32_t value;
    uint8_t bytes[3];
  } cases[] = {{0, {0, 0, 0}},
               {1, {1, 0, 0}},
               {-1, {0xFF, 0xFF, 0xFF}},
               {0x123456, {0x56, 0x34, 0x12}},
               {8388607, {0xFF, 0xFF, 0x7F}},
               {-8388608, {0x00, 0x00, 0x80}}};
  for (const auto& c : cases) {
    const int24_t sample(c.value);
    EXPECT_EQ(sample.bytes[0], c.bytes[0]);
    EXPECT_EQ(sample.bytes[1], c.bytes[1]);
    EXPECT_EQ(sample.bytes[2], c.bytes[2]);
    EXPECT_EQ(static_cast<int32_t>(sample), c.value);
  }
  EXPECT_EQ(static_cast<int32_t>(int24_t()), 0);
  // Only the low 24 bits are kept.
  EXPECT_EQ(static_cast<int32_t>(int24_t(0x01800000)), -8388608);
}

}  // namespace
}  // namespace Kestrune::Audio
