#pragma once

#include <cstdint>
#include <limits>

#include "core/audio/int24.h"

namespace Kestrune::Audio {

// The system's integer/float scaling of one sample, in single precision. Float to integer truncates toward
// zero. A product at or beyond the integer range gives the type's largest or smallest value, and NaN gives 0.
// Written with selects only, so that the whole-channel loops vectorise.
template <class T>
struct SampleConversion;

namespace Detail {

// Truncates `product` into [minimum, maximum]; both bounds are exact in single precision.
inline int32_t TruncateSaturated(float product, float minimum, float maximum) {
  float value = product == product ? product : 0.0f;
  value = value > minimum ? value : minimum;
  value = value < maximum ? value : maximum;
  return static_cast<int32_t>(value);
}

}  // namespace Detail

template <>
struct SampleConversion<short> {
  static float ToFloat(short value) { return value > 0 ? float(value) / 32767.0f : float(value) / 32768.0f; }
  static short FromFloat(float x) {
    const float product = x > 0.0f ? x * 32767.0f : x * 32768.0f;
    return static_cast<short>(Detail::TruncateSaturated(product, -32768.0f, 32767.0f));
  }
};

template <>
struct SampleConversion<int24_t> {
  static float ToFloat(int24_t value) { return float(static_cast<int32_t>(value)) / 8388607.0f; }
  static int24_t FromFloat(float x) {
    return int24_t(Detail::TruncateSaturated(x * 8388607.0f, -8388608.0f, 8388607.0f));
  }
};

template <>
struct SampleConversion<int> {
  // The scale is 2147483647 in single precision, which is 2^31.
  static constexpr float kScale = 2147483648.0f;
  // The largest single-precision value below 2^31.
  static constexpr float kLargestBelowScale = 2147483520.0f;

  static float ToFloat(int value) { return float(value) * (1.0f / kScale); }
  static int FromFloat(float x) {
    const float product = x * kScale;
    const int truncated = Detail::TruncateSaturated(product, -kScale, kLargestBelowScale);
    return product >= kScale ? std::numeric_limits<int>::max() : truncated;
  }
};

template <>
struct SampleConversion<float> {
  static float ToFloat(float value) { return value; }
  static float FromFloat(float x) { return x; }
};

}  // namespace Kestrune::Audio
