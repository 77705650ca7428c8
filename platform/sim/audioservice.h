#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/win32/types.h"

namespace Platform {
class CLayerThread;
}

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
  // Guarded by the dispatcher's lock; the thread holds it too, as a callback may release the machine.
  struct State {
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    CLayerThread* record = nullptr;  // the thread's, once it runs
  };
  static DWORD Run(LPVOID state);
  static void Loop(State& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

}  // namespace Platform::Sim
