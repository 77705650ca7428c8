#pragma once

#include <deque>
#include <functional>

#include "platform/win32/types.h"

namespace Platform::Sim {

// "Sim.AudioService": makes every notification, volume and session callback of the simulated audio
// stack, one at a time, in the order they were posted. A callback that throws is reported and skipped.
class AudioService {
 public:
  AudioService();
  ~AudioService();  // drops what was not delivered yet, after the callback in progress
  void Post(std::function<void()> callback);
  bool IsCurrentThread() const;

 private:
  static DWORD Run(LPVOID self);
  void Loop();

  std::deque<std::function<void()>> queue_;  // guarded by the dispatcher's lock
  bool stopping_ = false;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

}  // namespace Platform::Sim
