/*
 * Tests time held as an exact fraction, ticks over ticks per second: its reduction on
 * construction, the difference of two times from clocks of different rates, and the conversion of
 * a difference to 100 ns units. Tables carry the cases, with the overflow and zero-rate edges
 * among them.
 */
#include "core/audio/timestamp.h"

#include <gtest/gtest.h>

#include "core/shared/exception.h"

namespace Kestrune::Audio {
namespace {

TEST(GreatestCommonDivisorTest, Euclid) {
  // Zero is neutral, so a pair with one zero gives the other number, and 0, 0 gives 0.
  const uint64_t cases[][3] = {{12, 18, 6}, {18, 12, 6}, {7, 0, 7}, {0, 7, 7}, {0, 0, 0}, {48000, 44100, 300}};
  for (const auto& c : cases) {
    EXPECT_EQ(GreatestCommonDivisor(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
  }
}

TEST(TimestampTest, IsBuiltReduced) {
  // 0/48000 is divided by 48000 and becomes 0/1; 5/0 is divided by 5 and becomes 1/0. For 0/0 the
  // divisor itself is 0, so the fraction must stay as it is.
  const uint64_t cases[][4] = {{3, 2, 3, 2}, {6, 4, 3, 2}, {0, 48000, 0, 1}, {96000, 48000, 2, 1},
                               {5, 0, 1, 0}, {0, 0, 0, 0}, {7, 3, 7, 3}};
  for (const auto& c : cases) {
    const STimestamp t(c[0], c[1]);
    EXPECT_EQ(t.ticks, c[2]) << c[0] << "/" << c[1];
    EXPECT_EQ(t.ticksPerSecond, c[3]) << c[0] << "/" << c[1];
  }
}

struct DifferenceCase {
  STimestamp a, b, expected;
};

TEST(TimestampTest, DifferenceIsExact) {
  // The braces run the reducing constructor, so 48000/48000 enters the subtraction as 1/1, and a
  // failure message prints reduced values. In the last two rows the product of the rates would be
  // 2^65.
  const DifferenceCase cases[] = {
      {{48000, 48000}, {10000000, 10000000}, {0, 1}},  // one second on two clocks
      {{3, 2}, {1, 4}, {5, 4}},                        // b's rate is a multiple of a's
      {{1, 1000}, {1, 48000}, {47, 48000}},            // the same, 48000 = 48 × 1000
      {{10, 3}, {1, 2}, {17, 6}},                      // neither divides the other
      {{480, 48000}, {441, 44100}, {0, 1}},            // 10 ms both
      {{1000000, 3579545}, {10000, 10000000}, {199284091, 715909000}},
      // Large rates that divide each other: the product of the rates would wrap.
      {{1, uint64_t{1} << 32}, {1, uint64_t{1} << 33}, {1, uint64_t{1} << 33}},
      {{3, uint64_t{1} << 33}, {1, uint64_t{1} << 32}, {1, uint64_t{1} << 33}},
  };
  for (const auto& c : cases) {
    const STimestamp d = c.a - c.b;
    EXPECT_EQ(d, c.expected) << c.a.ticks << "/" << c.a.ticksPerSecond << " - " << c.b.ticks << "/"
                             << c.b.ticksPerSecond << " gave " << d.ticks << "/" << d.ticksPerSecond;
  }
}

TEST(TimestampTest, ZeroTickRateIsRefused) {
  // A zero rate can be constructed, as the reduction cases show; it is refused on use, on either
  // side.
  EXPECT_THROW(STimestamp(1, 0) - STimestamp(1, 2), CException);
  EXPECT_THROW(STimestamp(1, 2) - STimestamp(1, 0), CException);
  EXPECT_THROW(STimestamp::ToHundredNanoseconds({0, 1}, 0, {1, 0}), CException);
}

struct HundredNanosecondsCase {
  STimestamp from;
  uint64_t base;
  STimestamp to;
  uint64_t expected;
};

TEST(TimestampTest, ToHundredNanoseconds) {
  // The result is the base plus the elapsed time: from 1 s to 2 s with base 100 gives 100 +
  // 10,000,000.
  const HundredNanosecondsCase cases[] = {
      {{0, 1}, 0, {1, 48000}, 208},   // double precision, 208.33 truncated
      {{0, 1}, 0, {3, 1000}, 30000},  // 10,000,000 is a multiple of 1000
      {{0, 1}, 5, {2, 1}, 20000005},  // whole seconds
      {{48000, 48000}, 100, {96000, 48000}, 10000100},
      {{0, 1}, 0, {1000, 3579545}, 2793},  // 2793.64 truncated
      {{0, 1}, 0, {123456789, 10000000}, 123456789},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STimestamp::ToHundredNanoseconds(c.from, c.base, c.to), c.expected)
        << c.to.ticks << "/" << c.to.ticksPerSecond << " - " << c.from.ticks << "/" << c.from.ticksPerSecond;
  }
}

}  // namespace
}  // namespace Kestrune::Audio
