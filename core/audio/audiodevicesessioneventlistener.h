#pragma once

#include <cstdint>

namespace Kestrune::Audio {

// Why an output's session limits access; 1: another process took exclusive access.
enum CAudioDeviceSessionAccessLimitations : int32_t {
  AudioDeviceSessionAccessUnlimited = 0,
  AudioDeviceSessionExclusiveAccessByAnotherProcess = 1,
};

// What an output's audio session tells its owner. Called on the system's notification thread.
class IAudioDeviceSessionEventListener {
 public:
  virtual ~IAudioDeviceSessionEventListener() = default;
  // The device format changed; `context` is null from the session, a device when the application relays one.
  virtual void OnSessionFormatChanged(void* context) = 0;
  virtual void OnSessionAccessLimitation(CAudioDeviceSessionAccessLimitations limitation) = 0;
};

}  // namespace Kestrune::Audio
