/*
 * Converts frames, fractions of seconds and ticks into one another in unsigned arithmetic, staying
 * with integers where the division comes out even and guarding the other cases against overflow
 * and negative differences.
 */
#include "measure/engine/wasapiclock.h"

namespace Kestrune::Audio {

namespace {

// value x numerator / denominator, exact when the denominator divides the value, else truncated.
uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
  // Reducing first lets more values take the exact path: at 44100 Hz the fraction becomes 100000 /
  // 441, so 441 frames give exactly 100000 ticks, while 1 frame goes through double and gives 226.
  const uint64_t g = GreatestCommonDivisor(numerator, denominator);
  numerator /= g;
  denominator /= g;
  if (value % denominator == 0) return value / denominator * numerator;
  return static_cast<uint64_t>(static_cast<double>(value) * static_cast<double>(numerator) / static_cast<double>(denominator));
}

// A non-negative fraction of seconds as ticks.
uint64_t ToTicks(const STimestamp& seconds) { return Scale(seconds.ticks, kTicksPerSecond, seconds.ticksPerSecond); }

bool Less(const STimestamp& a, const STimestamp& b) {
  return static_cast<unsigned __int128>(a.ticks) * b.ticksPerSecond < static_cast<unsigned __int128>(b.ticks) * a.ticksPerSecond;
}

}  // namespace

uint64_t FramesToTicks(uint64_t frames, uint64_t rate) { return rate ? Scale(frames, kTicksPerSecond, rate) : 0; }

uint64_t TicksToFrames(uint64_t ticks, uint64_t rate) { return Scale(ticks, rate, kTicksPerSecond); }

uint64_t TicksToFramesRounded(uint64_t ticks, uint64_t rate) {
  const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * rate;
  // Half the divisor is added before the truncation: at 48000 Hz, 104 ticks (0.4992 frames) give 0
  // and 105 ticks (0.504) give 1.
  return static_cast<uint64_t>((product + kTicksPerSecond / 2) / kTicksPerSecond);
}

uint64_t EstimatePositionTime(const STimestamp& a, const STimestamp& b, uint64_t time) {
  // The smaller position is taken from the larger, as the ticks are unsigned.
  if (!Less(a, b)) return time + ToTicks(a - b);
  const uint64_t back = ToTicks(b - a);
  return back < time ? time - back : 0;
}

}  // namespace Kestrune::Audio
