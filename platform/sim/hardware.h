#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "platform/win32/quiescence.h"
#include "platform/win32/types.h"

namespace Platform {
class CLayerThread;
}

namespace Platform::Sim {

// The order of deadlines at the same instant: scripted actions, then device ticks (render endpoints
// before other devices before capture endpoints), then the events that ticks signal. The Parts' own
// timers and wait time-outs come after all of them (see CQuiescence::Advance).
enum class Order : int { Scripted = 0, Render = 1, Device = 2, Capture = 3, Signal = 4 };

// All simulated hardware runs on one thread, "Sim.Hardware", through a queue of deadlines ordered by
// time, order and sequence. In real time the thread sleeps to each absolute deadline; in virtual time it
// fires one deadline whenever the stepping of CQuiescence::Advance asks for it.
class Hardware final : public IDeadlineSource {
 public:
  using Action = std::function<void()>;
  Hardware();
  ~Hardware() override;  // stops the thread; actions not yet fired are dropped

  // Any thread. Returns an id for Cancel. An action may schedule further ones.
  uint64_t Schedule(LONGLONG time, Order order, Action action);
  void Cancel(uint64_t id);
  // Whether the calling thread is Sim.Hardware.
  bool IsCurrentThread() const;

  std::optional<LONGLONG> NextDeadline() override;
  void FireNext() override;

 private:
  using Key = std::tuple<LONGLONG, int, uint64_t>;
  // Guarded by the dispatcher's lock, so that the thread's waits are layer waits. The thread holds it too:
  // the machine may go while an action of its own still runs (the hardware is then not waited for).
  struct State {
    std::map<Key, Action> queue;
    std::unordered_map<uint64_t, Key> keys;
    uint64_t sequence = 0;
    bool fireRequested = false;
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
