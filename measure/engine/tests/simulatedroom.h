#pragma once

// The measurement server on the simulated machine for the tests' convergence checks: the speakers play into
// the measurement microphone through a room of the test's making, both opened at 44100 Hz, 16 bits. With what
// those checks share: the rooms, the owner that only logs, a started distance detector, its dropout scenario and
// the count of debug dumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/shared/logger.h"
#include "measure/configuration/testscenarioproperties.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/distancefixing.h"
#include "measure/engine/itest.h"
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

// Both speakers at `left` and `right` metres, each at `gainDb`, over pink noise at `noiseDbfs`.
inline Platform::Sim::Room StereoRoom(double left, double right, double gainDb, double noiseDbfs) {
  Platform::Sim::Room room;
  room.taps = {TapAt(0, left, gainDb), TapAt(1, right, gainDb)};
  room.noise = {Platform::Sim::RoomNoise::Colour::Pink, noiseDbfs, 7};
  return room;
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

  // The callback of an owner that only logs the status, whether or not the test passes itself first.
  struct COwner {
    CStatusLog* log;
    void operator()(int status) const { log->Add(status); }
    template <class Test>
    void operator()(Test&, int status) const {
      log->Add(status);
    }
  };
  COwner Owner() { return {this}; }

 private:
  mutable std::mutex mutex_;
  std::vector<int> statuses_;
};

// A distance detector of type `Detector` started in a room of its own, with its synchronization record and an
// owner that only logs; `settings` must outlive it.
template <class Detector>
struct CStartedDetector {
  CStartedDetector(Platform::Sim::Room inRoom, const TestScenarioProperties::ISettings& settings)
      : room(std::move(inRoom)), detector(std::make_shared<Detector>(log.Owner(), settings, room.Server(), &sync)) {
    detector->Start();
  }

  CSimulatedRoom room;
  SSynchronizationRecord sync;
  CStatusLog log;
  std::shared_ptr<Detector> detector;
};

// Speakers at 3.0 and 2.0 m, and the capture thread missing 100 ms once 60 ms into the first cycle: the recording
// under way ends with a discontinuity, reported first, and the cycle is repeated until both offsets are found
// within `sampleTolerance`.
template <class Detector>
void ExpectADropoutRepeatsTheCycle(const TestScenarioProperties::ISettings& settings, double sampleTolerance) {
  CStartedDetector<Detector> run(StereoRoom(3.0, 2.0, -6.0, -70.0), settings);
  run.room.Machine().AdvanceMilliseconds(60);
  run.room.Machine().Fail({"coreaudio.IAudioCaptureClient.GetNextPacketSize", "measurement",
                           Platform::Sim::FaultWhen::NextCalls(1), Platform::Sim::FaultEffect::HangUntilReleased(1000000)});
  ASSERT_TRUE(run.room.RunUntil([&] { return run.log.Has(ITest::Finished) || run.log.Has(ITest::Failed); }, 60.0));
  EXPECT_EQ(run.log.Get().front(), ITest::Dropout);
  EXPECT_TRUE(run.log.Has(ITest::Finished));
  const std::vector<size_t> offsets = run.detector->GetSignalOffsets();
  EXPECT_NEAR(static_cast<double>(offsets[0]), 3.0 / kSpeedOfSound * kRoomRate, sampleTolerance);
  EXPECT_NEAR(static_cast<double>(offsets[1]), 2.0 / kSpeedOfSound * kRoomRate, sampleTolerance);
  run.detector->Stop();
}

// Debug dumps whose name holds `prefix` (a second dump within the same second has a number in front).
inline size_t DumpsNamed(const std::string& prefix) {
  const std::filesystem::path folder = CLogger::GetInstance().GetLogFilePath().parent_path() / "Dumps";
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    count += entry.path().filename().string().find(prefix) != std::string::npos;
  }
  return count;
}

}  // namespace Kestrune::TestScenarios::Testing
