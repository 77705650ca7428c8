// The server over ASIO devices: one driver context for the input and the output of one device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <vector>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/tests/asiotesting.h"
#include "core/audio/tests/testdevice.h"
#include "core/audio/windowsasiodevice.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/tests/finishordie.h"
#include "measure/engine/tests/measurementmachine.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Platform::Sim::Asio;
using Testing::COwner;
using Testing::FinishOrDie;
using Testing::kDeadlock;
using Testing::Pcm16;

constexpr long N = 256;

// A measurement whose start, on the driver's thread, waits until the test lets it go on.
class CHeldStart : public CAudioServer::CPlaybackAndRecordingTask {
 public:
  using CPlaybackAndRecordingTask::CPlaybackAndRecordingTask;
  void OnPlaybackStarted(const uint64_t& startPosition, CAudioServer& server) override {
    entered_.set_value();
    released_.wait_for(kDeadlock);
    CPlaybackAndRecordingTask::OnPlaybackStarted(startPosition, server);
  }
  std::future<void> Entered() { return entered_.get_future(); }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> entered_, release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// Two drivers; "Sim Interface" has DAC 164 and ADC 44 (L_out 420, L_in 300) and input 0 hears output 0
// after 110 samples.
class AsioServer : public ::testing::Test {
 protected:
  static Sim::AsioDriverDescription Interface(const std::string& key) {
    auto d = Sim::Testing::SimInterface(key);
    d.dac = 164;
    d.adc = 44;
    return d;
  }
  AsioServer() { Asio("Sim Interface").Loopback(Sim::Room{{Sim::RoomTap{0, 0, 110.0 / 48000, 0, {}}}, {}}); }
  ~AsioServer() override { server.Close(); }

  // The input and the output device of one driver, as the discovery makes them: one wrapper for both.
  struct Devices {
    std::shared_ptr<CAudioDevice> input, output;
  };
  Devices DevicesOf(const Sim::AsioDriverDescription& d) {
    auto wrapper = Testing::LoadDriver(d);
    return {std::make_shared<CWindowsAsioInputDevice>(wrapper), std::make_shared<CWindowsAsioOutputDevice>(wrapper)};
  }
  void AdvanceSwitches(double count) {
    machine->Advance(std::llround(count * N * 1e7 / 48000));
    machine->Settle();
  }
  // A 16-bit stereo playback, silent but for a click of 0.5 at frame 0.
  static std::shared_ptr<IAudioSampleBuffer> Click(uint64_t frames) {
    std::shared_ptr<IAudioSampleBuffer> buffer = CreateInterleavedAudioSampleBuffer(16, 2, frames, false);
    for (uint64_t c = 0; c < 2; ++c) {
      auto it = buffer->GetChannelIterator(c);
      for (uint64_t i = 0; i < frames; ++i, it->Next()) it->GetSample().Set(i == 0 ? 0.5f : 0.0f);
    }
    buffer->SetLength(frames);
    return buffer;
  }
  // Where the loudest sample of a recording lies.
  static size_t Loudest(const std::vector<int16_t>& samples) {
    return static_cast<size_t>(std::max_element(samples.begin(), samples.end(),
                                                [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }) -
                               samples.begin());
  }

  Sim::AsioDriverDescription interface = Interface("Sim Interface");
  Sim::AsioDriverDescription other = Interface("Other Interface");
  Sim::Testing::CScopedAsioMachine machine{{interface, other}};
  Devices devices = DevicesOf(interface);
  CAudioServer server;
};

TEST_F(AsioServer, OneDeviceSharesOneDriverAndTheClickIsFoundAtTheRoomsDelay) {
  struct Case {
    int32_t inputOverride, outputOverride;
    size_t click;
  };
  // The click returns at P + 420 + 110 + 300; the recording starts at P + L_out + L_in of the overrides.
  for (const Case c : {Case{0, 0, 110}, Case{7, 7, 830 - 14}, Case{0, 5, 830 - 5}}) {
    server.asioInputLatencyOverride = c.inputOverride;
    server.asioOutputLatencyOverride = c.outputOverride;
    server.OpenInputDevice(devices.input, Pcm16(48000, 2), 0);
    server.OpenOutputDevice(devices.output, Pcm16(48000, 2), 0);
    EXPECT_EQ(server.GetRecordedChannel(), 0u) << "the ASIO input records its channel alone";
    ASSERT_TRUE(server.GetInputStreamFormat());
    EXPECT_EQ(server.GetInputStreamFormat()->channelCount, 1u);
    auto owner = std::make_shared<COwner>();
    server.SchedulePlaybackAndRecording(Click(1000), 2048, owner->Callback(), owner);
    AdvanceSwitches(16);
    const auto reports = owner->Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, kTaskStatusFinished);
    ASSERT_EQ(reports[0].samples.size(), 2048u);
    const size_t loudest = Loudest(reports[0].samples);
    EXPECT_EQ(loudest, c.click) << c.inputOverride << ", " << c.outputOverride;
    EXPECT_NEAR(reports[0].samples[loudest] / 32767.0, 0.5, 1e-3);
    EXPECT_TRUE(machine->GetJournal().Query("asio.clobber").empty()) << "input and output never took the buffers from each other";
    server.Close();
    EXPECT_FALSE(Asio("Sim Interface").Running()) << "the last holder stopped the driver";
  }
}

// The input and the output of one device opened on two threads at once end on one driver context, which
// plays the click and records it, whatever the opens' interleaving; so do the opens done again over it.
TEST_F(AsioServer, InputAndOutputOfOneDeviceOpenedAtOnceShareOneDriver) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    for (const bool again : {false, true}) {
      std::promise<void> go;
      const std::shared_future<void> started = go.get_future().share();
      auto input = std::async(std::launch::async, [&] {
        started.wait();
        server.OpenInputDevice(devices.input, Pcm16(48000, 2), 0);
      });
      auto output = std::async(std::launch::async, [&] {
        started.wait();
        server.OpenOutputDevice(devices.output, Pcm16(48000, 2), 0);
      });
      go.set_value();
      FinishOrDie(input, "the input's open");
      FinishOrDie(output, "the output's open");
      ASSERT_NO_THROW(input.get()) << again;
      ASSERT_NO_THROW(output.get()) << again;
      auto owner = std::make_shared<COwner>();
      server.SchedulePlaybackAndRecording(Click(1000), 2048, owner->Callback(), owner);
      AdvanceSwitches(16);
      const auto reports = owner->Reports();
      ASSERT_EQ(reports.size(), 1u) << again;
      ASSERT_EQ(reports[0].status, kTaskStatusFinished) << again;
      ASSERT_EQ(reports[0].samples.size(), 2048u) << again;
      EXPECT_EQ(Loudest(reports[0].samples), 110u) << again;
    }
    EXPECT_TRUE(machine->GetJournal().Query("asio.clobber").empty()) << "input and output never took the buffers from each other";
    server.Close();
    EXPECT_FALSE(Asio("Sim Interface").Running()) << "no second context left the driver running";
  }
}

// The input and the output of two drivers opened at once: whichever comes second is refused as when they
// come one after the other, and the server is left closed with no driver running.
TEST_F(AsioServer, InputAndOutputOfTwoDriversOpenedAtOnceAreRefused) {
  const Devices second = DevicesOf(other);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> go;
    const std::shared_future<void> started = go.get_future().share();
    std::string errors[2];
    const auto open = [&](std::string& error, std::function<void()> call) {
      return std::async(std::launch::async, [&error, &started, call] {
        started.wait();
        try {
          call();
        } catch (const CException& e) {
          error = e.what();
        }
      });
    };
    auto input = open(errors[0], [&] { server.OpenInputDevice(devices.input, Pcm16(48000, 2), 0); });
    auto output = open(errors[1], [&] { server.OpenOutputDevice(second.output, Pcm16(48000, 2), 0); });
    go.set_value();
    FinishOrDie(input, "the input's open");
    FinishOrDie(output, "the output's open");
    const std::string refusal = "Selected input and output device does not match. ASIO only works with same device!";
    EXPECT_TRUE((errors[0] == refusal && errors[1].empty()) || (errors[0].empty() && errors[1] == refusal))
        << errors[0] << " | " << errors[1];
    EXPECT_FALSE(server.GetInputStreamFormat());
    EXPECT_FALSE(server.GetOutputStreamFormat());
    EXPECT_FALSE(Asio("Sim Interface").Running());
    EXPECT_FALSE(Asio("Other Interface").Running());
  }
}

TEST_F(AsioServer, DevicesOfTwoDriversOrOfNoApiCloseTheServer) {
  const Devices second = DevicesOf(other);
  const auto none = std::make_shared<Testing::CTestDevice>("{none}", "Nothing", kAudioDeviceInput, 0);
  struct Case {
    const char* name;
    bool outputFirst;
    std::shared_ptr<CAudioDevice> input, output;
    std::string error;
    int kind;
  };
  const Case cases[] = {
      {"input of another driver", true, second.input, devices.output,
       "Selected input and output device does not match. ASIO only works with same device!", DiferentAsioDevices},
      {"output of another driver", false, devices.input, second.output,
       "Selected input and output device does not match. ASIO only works with same device!", DiferentAsioDevices},
      {"input of no API", true, none, devices.output, "invalid output device kind 0", UnsupportedDeviceKind},
  };
  for (const Case& c : cases) {
    if (c.outputFirst) {
      server.OpenOutputDevice(c.output, Pcm16(48000, 2), 0);
      ExpectException([&] { server.OpenInputDevice(c.input, Pcm16(48000, 1), 0); }, Literal(c.error), c.kind);
    } else {
      server.OpenInputDevice(c.input, Pcm16(48000, 1), 0);
      ExpectException([&] { server.OpenOutputDevice(c.output, Pcm16(48000, 2), 0); }, Literal(c.error), c.kind);
    }
    EXPECT_FALSE(server.GetInputStreamFormat()) << c.name;
    EXPECT_FALSE(server.GetOutputStreamFormat()) << c.name;
    EXPECT_FALSE(Asio("Sim Interface").Running()) << c.name;
    EXPECT_FALSE(Asio("Other Interface").Running()) << c.name;
  }
}

// The output moved to another driver: the previous driver stops before the new one starts, and the new
// one's playback is played undisturbed.
TEST_F(AsioServer, AnotherDriversOutputStopsThePreviousDriverBeforeItsOwnStarts) {
  const Devices second = DevicesOf(other);
  server.OpenOutputDevice(devices.output, Pcm16(48000, 2), 0);
  AdvanceSwitches(3);
  server.OpenOutputDevice(second.output, Pcm16(48000, 2), 0);
  EXPECT_FALSE(Asio("Sim Interface").Running());
  EXPECT_TRUE(Asio("Other Interface").Running());
  const auto stops = machine->GetJournal().Query("asio.IASIO.stop", "Sim Interface");
  const auto starts = machine->GetJournal().Query("asio.IASIO.start", "Other Interface");
  ASSERT_FALSE(stops.empty());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_LT(stops.front().sequence, starts.front().sequence);
  auto owner = std::make_shared<COwner>();
  server.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(Click(4 * N), owner->Callback(), owner));
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { AdvanceSwitches(6); });
  EXPECT_EQ(log.find("droput"), std::string::npos) << log;
  const auto reports = owner->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, kTaskStatusFinished);
}

// The application finds its devices anew (a device change): opening the same driver's device again, through
// its new object, reuses the running driver context instead of making a second one that cannot take the
// driver's buffers. With both directions open the other direction's device already names the driver.
TEST_F(AsioServer, DevicesFoundAnewOpenOverTheRunningDriver) {
  struct Case {
    const char* name;
    bool both, input;
  };
  for (const Case c : {Case{"output alone", false, false}, Case{"input alone", false, true}, Case{"output of both", true, false},
                       Case{"input of both", true, true}}) {
    if (c.both || c.input) server.OpenInputDevice(devices.input, Pcm16(48000, 2), 0);
    if (c.both || !c.input) server.OpenOutputDevice(devices.output, Pcm16(48000, 2), 0);
    const Devices anew = DevicesOf(interface);
    if (c.input)
      server.OpenInputDevice(anew.input, Pcm16(48000, 2), 0);
    else
      server.OpenOutputDevice(anew.output, Pcm16(48000, 2), 0);
    if (!c.both) {
      // The measurement needs both directions: the other one through its new object too.
      if (c.input)
        server.OpenOutputDevice(anew.output, Pcm16(48000, 2), 0);
      else
        server.OpenInputDevice(anew.input, Pcm16(48000, 2), 0);
    }
    auto owner = std::make_shared<COwner>();
    server.SchedulePlaybackAndRecording(Click(1000), 2048, owner->Callback(), owner);
    AdvanceSwitches(16);
    const auto reports = owner->Reports();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].status, kTaskStatusFinished) << c.name;
    server.Close();
  }
}

// Channels the driver does not have fail the open with a clear error and leave the server closed, however
// large the number asked for.
TEST_F(AsioServer, ChannelsBeyondTheDriverFailTheOpen) {
  struct Case {
    bool output;
    uint32_t channel;
    std::string error;
    int kind;
  };
  const std::string refused = "IASIO::createBuffers\\(\\) failed with .*";
  const Case cases[] = {
      {true, 2, refused, UnexpectedError},
      {true, 0x40000000u, Literal("ASIO output pair 1073741824 does not exist"), InvalidArgument},
      {true, 0xffffffffu, Literal("ASIO output pair -1 does not exist"), InvalidArgument},
      {false, 2, refused, UnexpectedError},
      {false, 0xffffffffu, Literal("ASIO input channel -1 does not exist"), InvalidArgument},
  };
  for (const Case& c : cases) {
    if (c.output)
      ExpectException([&] { server.OpenOutputDevice(devices.output, Pcm16(48000, 2), c.channel); }, c.error, c.kind);
    else
      ExpectException([&] { server.OpenInputDevice(devices.input, Pcm16(48000, 2), c.channel); }, c.error, c.kind);
    EXPECT_FALSE(server.GetInputStreamFormat()) << c.channel;
    EXPECT_FALSE(server.GetOutputStreamFormat()) << c.channel;
    EXPECT_FALSE(Asio("Sim Interface").Running()) << c.channel;
  }
}

// The start of a playback reaches the server from the driver's thread. Calls into the server made at that
// moment finish, and so does the measurement, whether they only ask or set the driver up again (whose stop
// waits for the switch that is reporting the start).
TEST_F(AsioServer, ServerCallsWhileAPlaybackStartsOnTheDriversThreadFinish) {
  const Devices second = DevicesOf(other);
  struct Case {
    const char* name;
    std::function<void(CAudioServer&, const Devices&)> call;
    bool withInput = true;
  };
  const Case cases[] = {
      {"input format", [](CAudioServer& s, const Devices&) { (void)s.GetInputStreamFormat(); }},
      // Without an input the start reports a failed recording; the new driver context is made current meanwhile.
      {"output of another driver", [&](CAudioServer& s, const Devices&) { s.OpenOutputDevice(second.output, Pcm16(48000, 2), 0); },
       false},
      {"input opened on another channel", [](CAudioServer& s, const Devices& d) { s.OpenInputDevice(d.input, Pcm16(48000, 2), 1); }},
      {"output opened again", [](CAudioServer& s, const Devices& d) { s.OpenOutputDevice(d.output, Pcm16(48000, 2), 0); }},
      {"another playback scheduled",
       [](CAudioServer& s, const Devices&) { s.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(Click(N), nullptr, nullptr)); }},
  };
  for (const Case& c : cases) {
    if (c.withInput) server.OpenInputDevice(devices.input, Pcm16(48000, 2), 0);
    server.OpenOutputDevice(devices.output, Pcm16(48000, 2), 0);
    // Counts the driver's stops, which it leaves alone.
    const Sim::FaultId stops =
        Sim::Faults::Fail({"asio.IASIO.stop", "", Sim::FaultWhen::EveryCall(), Sim::FaultEffect::Altered("counted")});
    auto owner = std::make_shared<COwner>();
    auto task = std::make_shared<CHeldStart>(Click(1000), 2048, owner->Callback(), owner);
    auto entered = task->Entered();
    server.SchedulePlayback(task);
    auto clock = std::async(std::launch::async, [&] { AdvanceSwitches(1); });
    ASSERT_EQ(entered.wait_for(kDeadlock), std::future_status::ready) << c.name;
    auto call = std::async(std::launch::async, [&] { c.call(server, devices); });
    // Until the call has finished or waits in the driver's stop for the held switch.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (call.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && Sim::Faults::Hits(stops) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
    }
    task->Release();
    FinishOrDie(call, c.name);
    FinishOrDie(clock, "the switch reporting the start");
    call.get();
    clock.get();
    Sim::Faults::Release(stops);
    AdvanceSwitches(16);
    EXPECT_EQ(owner->Count(), 1u) << c.name << ": the measurement reported";
    server.Close();
  }
}

TEST_F(AsioServer, DropoutsAreLoggedAndAResetEndsTheMeasurementWithStatusFour) {
  Asio("Sim Interface").RepeatIndex(1);
  server.OpenInputDevice(devices.input, Pcm16(48000, 1), 0);
  server.OpenOutputDevice(devices.output, Pcm16(48000, 2), 0);
  auto owner = std::make_shared<COwner>();
  server.SchedulePlaybackAndRecording(Click(48000), 48000, owner->Callback(), owner);
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { AdvanceSwitches(6); });
  EXPECT_NE(log.find("ASIO buffer droput, previous buffer was 0, current is 0"), std::string::npos) << log;
  float level = -1;
  EXPECT_TRUE(server.GetOutputPeakLevel(level));
  EXPECT_EQ(level, 0.0f) << "the click has been played";
  Asio("Sim Interface").Message(kAsioResetRequest, 0);
  machine->Settle();
  const auto reports = owner->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, kTaskStatusReset);
  EXPECT_EQ(reports[0].length, 0u);
}

}  // namespace
}  // namespace Kestrune::Audio
