#pragma once

// The measurement server on the simulated machine for the tests' convergence checks: the speakers play into
// the measurement microphone through a room of the test's making, both opened at 44100 Hz, 16 bits.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "measure/engine/audioserver.h"
#include "measure/engine/tests/measurementmachine.h"
#include "platform/sim/room.h"

namespace Kestrune::TestScenarios::Testing {

inline constexpr double kSpeedOfSound = 340.29;
inline constexpr uint32_t kRoomRate = 44100;

// A tap from output channel `from` to the microphone, `metres` away.
inline Platform::Sim::RoomTap TapAt(uint16_t from, double metres, double gainDb,
                                    std::vector<double> impulse = {}) {
  return {from, 0, metres / kSpeedOfSound, gainDb, std::move(impulse)};
}

// The default machine without its own rooms: the test's room is the only path to the microphone.
inline Platform::Sim::MachineDescription Quiet() {
  Platform::Sim::MachineDescription description = Platform::Sim::MachineDescription::Default();
  description.rooms.clear();
  return description;
}

class CSimulatedRoom {
 public:
  explicit CSimulatedRoom(Platform::Sim::Room room) : world_(Quiet()) {
    world_.machine->Loopback("speakers", "measurement", std::move(room));
    server_ = std::make_unique<Audio::CAudioServer>();
    server_->OpenOutputDevice(world_.Output("speakers"), Audio::Testing::Pcm16(kRoomRate, 2), 0);
    server_->OpenInputDevice(world_.Input("measurement"), Audio::Testing::Pcm16(kRoomRate, 1), 0);
  }
  ~CSimulatedRoom() {
    server_->Close();
    server_.reset();
  }

  Audio::CAudioServer& Server() { return *server_; }
  Platform::Sim::Machine& Machine() { return *world_.machine; }
  // Virtual time on until `done` holds or `seconds` have passed; whether it held.
  bool RunUntil(const std::function<bool()>& done, double seconds) { return world_.RunUntil(done, seconds * 1000); }

 private:
  Audio::Testing::CMeasurementMachine world_;
  std::unique_ptr<Audio::CAudioServer> server_;
};

// The statuses a test reported, in order, from whichever thread.
class CStatusLog {
 public:
  void Add(int status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
  }
  std::vector<int> Get() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  bool Has(int status) const {
    std::lock_guard lock(mutex_);
    return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> statuses_;
};

}  // namespace Kestrune::TestScenarios::Testing
