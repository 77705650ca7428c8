// The frequency-response test measuring simulated rooms through WASAPI: the response it captures, analysed on
// the default collection, must match the room's exact response within 0.5 dB from 30 Hz to 18 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <numbers>

#include "measure/engine/fftresponsetestsimple.h"
#include "measure/engine/tests/measurementmachine.h"
#include "measure/engine/tests/roomresponse.h"
#include "measure/engine/tests/testsettings.h"

namespace Kestrune::TestScenarios {
namespace {

using Audio::Testing::CMeasurementMachine;
using Audio::Testing::Pcm16;

constexpr double kRate = 44100;

// Three decaying room modes over a direct sound with a first-order roll-off above 8 kHz.
std::vector<double> ModalImpulse() {
  // 16384 samples are 0.37 s, longer than the slowest mode's 0.25 s; that mode has fallen by about
  // 89 dB where the buffer ends.
  std::vector<double> h(size_t{1} << 14);
  const double pole = std::exp(-2 * std::numbers::pi * 8000 / kRate);
  double y = 0;
  // The impulse response of a one-pole low-pass. The factor 1 - pole makes its gain 1 at 0 Hz:
  // pole is about 0.32, so the samples run 0.68, 0.218, 0.07 and so on.
  for (size_t i = 0; i < h.size(); ++i) h[i] = y = (1 - pole) * (i == 0 ? 1.0 : 0.0) + pole * y;
  struct Mode {
    double frequency, amplitude, t60;
  };
  for (const Mode& m : {Mode{42, 0.004, 0.25}, Mode{67, 0.003, 0.2}, Mode{111, 0.002, 0.15}}) {
    // Sets the decay so that the envelope reaches 1/1000, or -60 dB, after t60 seconds: for 0.25 s
    // that is sample 11025.
    const double decay = std::log(1000.0) / (m.t60 * kRate);
    for (size_t i = 0; i < h.size(); ++i)
      h[i] += m.amplitude * std::exp(-decay * static_cast<double>(i)) * std::sin(2 * std::numbers::pi * m.frequency * static_cast<double>(i) / kRate);
  }
  return h;
}

Platform::Sim::MachineDescription ModalRoom() {
  auto d = Platform::Sim::MachineDescription::Default();
  for (auto& room : d.rooms) {
    if (room.output != "speakers") continue;
    // The order matters: the test reads tap 0 as the left channel and tap 1 as the right.
    room.room.taps = {{0, 0, 0.003, -20, ModalImpulse()}, {1, 0, 0.0041, -22, ModalImpulse()}};
  }
  return d;
}

class RoomRecovery : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter is a C string, so it is made a std::string to compare the text and not the
  // pointer. Names other than "modal" get the default machine.
  RoomRecovery() : world(std::string(GetParam()) == "modal" ? ModalRoom() : Platform::Sim::MachineDescription::Default()) {
    server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
    world.Run(100);
    settings.SilenceThreshold = -90;
  }
  const Platform::Sim::Room& Room() {
    for (const auto& room : world.machine->Description().rooms)
      if (room.output == "speakers" && room.input == "measurement") return room.room;
    throw std::runtime_error("no room");
  }

  // Declared before the server, so the simulated machine outlives the server and the streams
  // opened on it.
  CMeasurementMachine world;
  Testing::CTestSettings settings;
  Audio::CAudioServer server;
};

TEST_P(RoomRecovery, TheMeasuredMagnitudeIsTheRoomsWithinHalfADecibel) {
  std::mutex mutex;
  std::vector<ITest::CDetectionStatus> reported;
  auto test = std::make_shared<CFFTResponseTestSimple>(
      [&](ITest&, ITest::CDetectionStatus status) {
        // The callback and the polling below share the list, so both take the lock.
        std::lock_guard lock(mutex);
        reported.push_back(status);
      },
      settings, server, std::nullopt, std::vector<double>{0.5, 0.5}, std::vector<size_t>{0, 0});
  test->Start();
  // Time is virtual and moves only when the machine is advanced, so waiting has to go through
  // RunUntil. Running reports don't end the wait; the limit is 60 simulated seconds.
  ASSERT_TRUE(world.RunUntil([&] {
    std::lock_guard lock(mutex);
    return !reported.empty() && reported.back() != ITest::Running;
  }, 60000));
  ASSERT_EQ(reported.back(), ITest::Finished);

  const auto& room = Room();
  const std::vector<float>& excitation = test->GetExcitationSignal();
  const std::vector<double> gains = test->GetOutputGains();
  struct Part {
    const char* name;
    const std::vector<float>& samples;
    const Platform::Sim::RoomTap& tap;
    double gain;
  };
  for (const Part& part : {Part{"left", test->GetLeftSignal(), room.taps.at(0), gains[0]},
                           Part{"right", test->GetRightSignal(), room.taps.at(1), gains[1]}}) {
    // The playback gain is taken out again, since the room's exact response knows nothing of it:
    // 0.5 is about -6 dB.
    const auto measured = Testing::MeasuredResponse(part.samples, excitation, kRate, part.gain);
    const auto exact = Testing::ExactResponse(part.tap, excitation, part.samples.size(), kRate);
    const double worst = Testing::WorstDifferenceDb(measured, exact, 30, 18000);
    std::cout << GetParam() << " room, " << part.name << ": worst magnitude error " << worst << " dB\n";
    RecordProperty(std::string(GetParam()) + "_" + part.name + "_worst_db", std::to_string(worst));
    EXPECT_LT(worst, 0.5) << part.name;
  }
  // The check can tell rooms apart: the left part against the right tap (2 dB quieter in the modal room,
  // 0 dB in the default one) and, in the modal room, against a flat response.
  const auto left = Testing::MeasuredResponse(test->GetLeftSignal(), excitation, kRate, gains[0]);
  if (std::string(GetParam()) == "modal") {
    // The right tap is 2 dB lower and the left measurement may be up to 0.5 dB off, which leaves
    // at least 1.5 dB between them.
    EXPECT_GT(Testing::WorstDifferenceDb(left, Testing::ExactResponse(room.taps.at(1), excitation, test->GetLeftSignal().size(), kRate), 30, 18000), 1.5);
    // A copy, so that clearing the impulse leaves the room as it was. ExactResponse takes an empty
    // impulse as a single unit sample, so the tap's gain stays and only the modes and the roll-off
    // go.
    Platform::Sim::RoomTap flat = room.taps.at(0);
    flat.impulse.clear();
    EXPECT_GT(Testing::WorstDifferenceDb(left, Testing::ExactResponse(flat, excitation, test->GetLeftSignal().size(), kRate), 30, 18000), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, RoomRecovery, ::testing::Values("default", "modal"));

}  // namespace
}  // namespace Kestrune::TestScenarios
