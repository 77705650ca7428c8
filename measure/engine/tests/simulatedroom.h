#pragma once

// The measurement server on the simulated machine for the tests' convergence checks: the speakers play into
// the measurement microphone through a room of the test's making, both opened at 44100 Hz, 16 bits, and
// virtual time runs until the test under way says it is done.

#include <functional>
#include <memory>

#include "core/audio/tests/wasapitesting.h"
#include "core/audio/wasapiobjectdeleter.h"
#include "core/audio/windowswasapidevice.h"
#include "measure/engine/audioserver.h"
#include "platform/sim/room.h"
#include "platform/sim/scopedmachine.h"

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
  explicit CSimulatedRoom(Platform::Sim::Room room) : machine_(Quiet()) {
    machine_->Loopback("speakers", "measurement", std::move(room));
    server_ = std::make_unique<Audio::CAudioServer>();
    auto output = std::make_shared<Audio::CWindowsWasapiOutputDevice>(Audio::Testing::Device(*machine_, "speakers"),
                                                                      deleter_, nullptr);
    auto input = std::make_shared<Audio::CWindowsWasapiInputDevice>(Audio::Testing::Device(*machine_, "measurement"),
                                                                    deleter_, nullptr);
    server_->OpenOutputDevice(output, Format(2), 0);
    server_->OpenInputDevice(input, Format(1), 0);
  }
  ~CSimulatedRoom() {
    server_->Close();
    server_.reset();
  }

  Audio::CAudioServer& Server() { return *server_; }
  Platform::Sim::Machine& Machine() { return *machine_; }

  // Advances virtual time in 10 ms steps until `done` holds or `seconds` have passed; whether it held.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    for (double elapsed = 0; elapsed < seconds; elapsed += 0.01) {
      if (done()) return true;
      machine_->AdvanceMilliseconds(10);
    }
    return done();
  }

  static Audio::CAudioStreamFormat Format(uint64_t channels) {
    Audio::CAudioStreamFormat format;
    format.sampleRate = kRoomRate;
    format.bitsPerSample = 16;
    format.channelCount = channels;
    format.channelLayout = Audio::ChannelLayoutFromChannelCount(channels);
    format.sampleLayout = Audio::kSampleLayoutInterleaved;
    return format;
  }

 private:
  Platform::Sim::CScopedMachine machine_;
  std::shared_ptr<Audio::CWasapiObjectDeleter> deleter_ = std::make_shared<Audio::CWasapiObjectDeleter>();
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
