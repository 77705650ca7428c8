#pragma once

#include <cstdint>

namespace Kestrune::Audio {

// How far a writer's output has played, in frames.
class IAudioStreamPositionListener {
 public:
  virtual ~IAudioStreamPositionListener() = default;
  virtual void SetStreamPosition(uint32_t position) = 0;
};

// The same with the time of that position, in nanoseconds (the ASIO writer reports through it).
class ITimestampedAudioStreamPositionListener {
 public:
  virtual ~ITimestampedAudioStreamPositionListener() = default;
  virtual void OnStreamPosition(uint32_t position, uint64_t timeNanoseconds) = 0;
};

}  // namespace Kestrune::Audio
