#pragma once

#include <cstdint>

namespace Kestrune::Audio {

// Euclid's algorithm.
uint64_t GreatestCommonDivisor(uint64_t a, uint64_t b);

// A time as an exact fraction of seconds (for example frames over the sample rate), always held reduced.
// Arithmetic is unsigned 64-bit and wraps on overflow.
struct STimestamp {
  uint64_t ticks;
  uint64_t ticksPerSecond;

  STimestamp(uint64_t ticks, uint64_t ticksPerSecond);

  // Exact difference. Throws CException (kind 3) when either tick rate is 0.
  STimestamp operator-(const STimestamp& other) const;
  bool operator==(const STimestamp&) const = default;

  // base + (to - from) in 100-ns units; only a denominator that does not divide 10,000,000 goes through
  // double precision, truncated. Throws CException (kind 3) when the difference has no tick rate.
  static uint64_t ToHundredNanoseconds(const STimestamp& from, const uint64_t& base, const STimestamp& to);
};

}  // namespace Kestrune::Audio
