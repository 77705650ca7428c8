#pragma once

// Time arithmetic of the WASAPI contexts: frames against 100 ns ticks of the performance counter, and the
// moment a stream position plays.

#include <cstdint>

#include "core/audio/timestamp.h"

namespace Kestrune::Audio {

inline constexpr uint64_t kTicksPerSecond = 10000000;

// n frames as ticks: n x 10,000,000 / rate, exact where the reduced fraction allows, else truncated.
uint64_t FramesToTicks(uint64_t frames, uint64_t rate);
// A tick difference as frames, by the same rule.
uint64_t TicksToFrames(uint64_t ticks, uint64_t rate);
// The same rounded to the nearest frame, halves away from zero.
uint64_t TicksToFramesRounded(uint64_t ticks, uint64_t rate);
// The time at which position `a` plays when position `b` played at `time` (positions as fractions of seconds,
// time in ticks): time + (a - b) x 10,000,000, truncated.
uint64_t EstimatePositionTime(const STimestamp& a, const STimestamp& b, uint64_t time);

}  // namespace Kestrune::Audio
