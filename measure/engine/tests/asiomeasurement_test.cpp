// The frequency-response test through a shared ASIO driver: the room's magnitude is recovered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

#include "core/audio/tests/asiotesting.h"
#include "core/audio/windowsasiodevice.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/fftresponsetestsimple.h"
#include "measure/engine/tests/measurementmachine.h"
#include "measure/engine/tests/roomresponse.h"
#include "measure/engine/tests/testsettings.h"
#include "platform/sim/description.h"

namespace Kestrune::TestScenarios {
namespace {

using Audio::Testing::Pcm16;
using Platform::Sim::Asio;
using Platform::Sim::Room;
using Platform::Sim::RoomTap;

// Plays a measurement through a simulated ASIO driver looped back through a known room, and
// compares the magnitude recovered from the recording with the one computed from the room's
// impulse response. For each case a new machine gets the room as its loopback, one driver wrapper
// serves both directions, and the test object runs on simulated time until it leaves the running
// state. The left and right signals are then checked separately. This rate must match the formats
// opened on the server, since the filters and both response computations use it.
constexpr double kRate = 48000;

// One peaking section (gain dB, Q) applied to `signal` in place.
void Peak(std::vector<double>& signal, double frequency, double gainDb, double q) {
  // The value a is the square root of the linear gain, because the section multiplies by it above
  // and divides by it below: at the centre the gain is a * a. For 6 dB, a is about 1.413 and the
  // peak about 1.995.
  const double a = std::pow(10.0, gainDb / 40), w = 2 * std::numbers::pi * frequency / kRate, alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha / a;
  const double b0 = (1 + alpha * a) / a0, b1 = -2 * std::cos(w) / a0, b2 = (1 - alpha * a) / a0;
  const double a1 = b1, a2 = (1 - alpha / a) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& x : signal) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older values move first, and x is saved before the next line overwrites it, since the
    // filter works in place.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    x = y;
  }
}

// A room with three modes and a treble roll-off (two one-pole low-passes at 9 kHz), as an impulse response.
Room ModesRoom() {
  std::vector<double> impulse(32768, 0.0);
  // Starting from a unit impulse, the filters applied one after another leave their combined
  // impulse response in the buffer.
  impulse[0] = 1;
  Peak(impulse, 45, 6, 4);
  Peak(impulse, 110, -5, 3);
  Peak(impulse, 260, 4, 5);
  // About 0.308 at 9 kHz. The input weight 1 - k keeps the gain at zero frequency at one, so the
  // roll-off does not shift the bass level.
  const double k = std::exp(-2 * std::numbers::pi * 9000 / kRate);
  for (int pass = 0; pass < 2; ++pass) {
    double y = 0;
    for (double& x : impulse) x = y = (1 - k) * x + k * y;
  }
  Room room;
  // The order matters: the test compares tap 0 with the left signal and tap 1 with the right.
  room.taps = {RoomTap{0, 0, 3.1e-3, -12, impulse}, RoomTap{1, 0, 3.1e-3, -12, impulse}};
  room.noise = {Platform::Sim::RoomNoise::Colour::Pink, -70, 7};
  return room;
}

TEST(AsioMeasurement, TheFrequencyResponseTestRecoversTheRoomsMagnitude) {
  struct Case {
    const char* name;
    Room room;
    double spreadDb;  // at least, between the exact response's highest and lowest points: a bound that means something
  };
  const Case cases[] = {{"the default room", Platform::Sim::MachineDescription::Default().rooms.at(0).room, 6},
                        {"a room with modes and a treble roll-off", ModesRoom(), 10}};
  for (const Case& c : cases) {
    auto d = Platform::Sim::Testing::SimInterface();
    d.dac = 164;
    d.adc = 44;
    Platform::Sim::Testing::CScopedAsioMachine machine{{d}};
    Asio(d.key).Loopback(c.room);
    auto wrapper = Audio::Testing::LoadDriver(d);
    Audio::CAudioServer server;
    server.OpenInputDevice(std::make_shared<Audio::CWindowsAsioInputDevice>(wrapper), Pcm16(48000, 1), 0);
    server.OpenOutputDevice(std::make_shared<Audio::CWindowsAsioOutputDevice>(wrapper), Pcm16(48000, 2), 0);
    Testing::CTestSettings settings;
    auto test = std::make_shared<CFFTResponseTestSimple>([](ITest&, ITest::CDetectionStatus) {}, settings, server, std::nullopt,
                                                         std::vector<double>{1.0, 1.0}, std::vector<size_t>{0, 0});
    test->Start();
    // At most 100 steps of 100 ms, so a measurement that stays running fails the assertion below
    // after ten simulated seconds instead of looping forever.
    for (int i = 0; i < 100 && test->GetDetectionStatus() == ITest::Running; ++i) machine->AdvanceMilliseconds(100);
    machine->Settle();
    ASSERT_EQ(test->GetDetectionStatus(), ITest::Finished) << c.name;
    const std::vector<float>& excitation = test->GetExcitationSignal();
    const std::vector<double> gains = test->GetOutputGains();
    struct Part {
      const char* name;
      const std::vector<float>& samples;
      const RoomTap& tap;
      double gain;
    };
    for (const Part& part : {Part{"left", test->GetLeftSignal(), c.room.taps.at(0), gains[0]},
                             Part{"right", test->GetRightSignal(), c.room.taps.at(1), gains[1]}}) {
      const auto measured = Testing::MeasuredResponse(part.samples, excitation, kRate, part.gain);
      const auto exact = Testing::ExactResponse(part.tap, excitation, part.samples.size(), kRate);
      const double worst = Testing::WorstDifferenceDb(measured, exact, 30, 18000);
      // The first point in the band replaces both start values. With no point there the difference
      // would be -2e9, and the spread check would fail.
      double highest = -1e9, lowest = 1e9;
      for (const SAflPoint& p : exact)
        if (p.Frequency >= 30 && p.Frequency <= 18000) highest = std::max(highest, p.Response), lowest = std::min(lowest, p.Response);
      EXPECT_GT(highest - lowest, c.spreadDb) << c.name << ", " << part.name;
      EXPECT_LT(worst, 0.5) << c.name << ", " << part.name;
      std::cout << "ASIO, " << c.name << ", " << part.name << ": worst magnitude error " << worst << " dB (response spread "
                << highest - lowest << " dB)\n";
      RecordProperty(std::string("asio_") + c.name + "_" + part.name + "_worst_db", std::to_string(worst));
    }
    test->Stop();
    server.Close();
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
