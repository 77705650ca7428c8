#include "core/audio/timestamp.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

namespace {

constexpr uint64_t kHundredNanosecondsPerSecond = 10000000;

bool IsMultipleOf(uint64_t value, uint64_t divisor) { return value % divisor == 0; }

}  // namespace

uint64_t GreatestCommonDivisor(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

STimestamp::STimestamp(uint64_t n, uint64_t d) : ticks(n), ticksPerSecond(d) {
  const uint64_t g = d != 0 ? GreatestCommonDivisor(d, n % d) : n;
  if (g != 0) {
    ticks = n / g;
    ticksPerSecond = d / g;
  }
}

STimestamp STimestamp::operator-(const STimestamp& b) const {
  const STimestamp& a = *this;
  if (a.ticksPerSecond == 0 || b.ticksPerSecond == 0) {
    throw CException(
        FormatString("Can't subtract timestamps without a tick rate: %llu/%llu - %llu/%llu",
                     static_cast<unsigned long long>(a.ticks), static_cast<unsigned long long>(a.ticksPerSecond),
                     static_cast<unsigned long long>(b.ticks), static_cast<unsigned long long>(b.ticksPerSecond)),
        UnexpectedError);
  }
  if (IsMultipleOf(b.ticksPerSecond, a.ticksPerSecond)) {
    return {(b.ticksPerSecond / a.ticksPerSecond) * a.ticks - b.ticks, b.ticksPerSecond};
  }
  if (IsMultipleOf(a.ticksPerSecond, b.ticksPerSecond)) {
    return {a.ticks - (a.ticksPerSecond / b.ticksPerSecond) * b.ticks, a.ticksPerSecond};
  }
  return {a.ticks * b.ticksPerSecond - b.ticks * a.ticksPerSecond, a.ticksPerSecond * b.ticksPerSecond};
}

uint64_t STimestamp::ToHundredNanoseconds(const STimestamp& from, const uint64_t& base, const STimestamp& to) {
  const STimestamp t = to - from;
  if (t.ticksPerSecond == 0) {
    // The product of the two tick rates wrapped to 0.
    throw CException(FormatString("Can't convert a timestamp difference without a tick rate: %llu/0",
                                  static_cast<unsigned long long>(t.ticks)),
                     UnexpectedError);
  }
  if (IsMultipleOf(t.ticks, t.ticksPerSecond)) {
    return base + (t.ticks / t.ticksPerSecond) * kHundredNanosecondsPerSecond;
  }
  if (IsMultipleOf(kHundredNanosecondsPerSecond, t.ticksPerSecond)) {
    return base + t.ticks * (kHundredNanosecondsPerSecond / t.ticksPerSecond);
  }
  return base + static_cast<uint64_t>(static_cast<double>(t.ticks) / static_cast<double>(t.ticksPerSecond) *
                                      static_cast<double>(kHundredNanosecondsPerSecond));
}

}  // namespace Kestrune::Audio
