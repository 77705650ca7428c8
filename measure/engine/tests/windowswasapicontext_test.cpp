#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/testscenario.h"
#include "measure/engine/tests/measurementmachine.h"
#include "measure/engine/wasapiclock.h"
#include "measure/engine/windowswasapiinputcontext.h"
#include "platform/coreaudio/endpointstream.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CMeasurementMachine;
using Testing::COwner;
using Testing::Pcm16;
using Testing::SReport;

constexpr HRESULT kInvalidated = static_cast<HRESULT>(0x88890004);

// Ticks of a (fractional) number of frames at 44.1 kHz, truncated.
LONGLONG Ticks(double frames) { return static_cast<LONGLONG>(frames * 1e7 / 44100); }

// The measurement microphone alone, hearing a ramp: captured frame i holds the 16-bit value i.
class WasapiInputContext : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      auto lock = world.machine->Hold();
      world.machine->GetEndpoint("measurement")->loopbacks.clear();
    }
    std::vector<float> ramp(32000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 32768.0f;
    world.machine->SetInput("measurement", std::make_shared<Sim::BufferSource>(ramp, 44100, 1));
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
  }

  // A recording of `frames` from `start` (ticks), begun as a playback's start begins one.
  std::shared_ptr<COwner> Record(uint64_t start, uint64_t frames) {
    auto owner = std::make_shared<COwner>();
    CAudioServer::CPlaybackAndRecordingTask task(nullptr, frames, owner->Callback(), owner);
    task.OnPlaybackStarted(start, server);
    return owner;
  }
  SReport Finished(const std::shared_ptr<COwner>& owner) {
    EXPECT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }));
    return owner->Count() ? owner->Reports()[0] : SReport{};
  }
  uint64_t Now() { return static_cast<uint64_t>(world.machine->Now()); }

  CMeasurementMachine world;
  CAudioServer server;
};

bool Consecutive(const std::vector<int16_t>& samples) {
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i] != samples[i - 1] + 1) return false;
  return !samples.empty();
}

TEST_F(WasapiInputContext, AStartInThePastIsTakenFromTheHistoryRoundedToTheNearestFrame) {
  world.Run(300);
  const uint64_t end = Now();
  const SReport live = Finished(Record(end, 10));
  const SReport back100 = Finished(Record(end - Ticks(100.4), 50));
  const SReport back101 = Finished(Record(end - Ticks(100.6), 50));
  for (const SReport* r : {&live, &back100, &back101}) {
    EXPECT_EQ(r->status, kTaskStatusFinished);
    EXPECT_TRUE(Consecutive(r->samples));
  }
  EXPECT_EQ(back100.samples[0], live.samples[0] - 100);
  EXPECT_EQ(back101.samples[0], live.samples[0] - 101);
}

TEST_F(WasapiInputContext, AFutureStartIsTakenFromTheMatchingOffsetOfItsPacket) {
  world.Run(300);
  const uint64_t end = Now();
  const SReport live = Finished(Record(end, 10));
  struct Case {
    double ahead;
    int16_t offset;
  };
  // Inside a packet, a few packets on, and exactly at a packet's end (that packet adds nothing).
  for (const Case& c : {Case{100.3, 100}, Case{1000.5, 1000}, Case{441, 441}}) {
    const SReport r = Finished(Record(end + static_cast<uint64_t>(Ticks(c.ahead)), 20));
    EXPECT_EQ(r.status, kTaskStatusFinished);
    EXPECT_TRUE(Consecutive(r.samples));
    EXPECT_EQ(r.samples.at(0), live.samples.at(0) + c.offset) << c.ahead << " frames ahead";
  }
}

TEST_F(WasapiInputContext, ARecordingScheduledBeforeTheFirstPacketWaitsForIt) {
  const SReport r = Finished(Record(Now(), 1000));
  EXPECT_EQ(r.status, kTaskStatusFinished);
  EXPECT_TRUE(Consecutive(r.samples));
}

TEST_F(WasapiInputContext, AHistoryStartContinuesWithLivePacketsWithoutGapOrOverlap) {
  world.Run(300);
  const uint64_t end = Now();
  const SReport r = Finished(Record(end - Ticks(1000), 5000));
  EXPECT_EQ(r.status, kTaskStatusFinished);
  EXPECT_EQ(r.length, 5000u);
  EXPECT_TRUE(Consecutive(r.samples));
}

TEST_F(WasapiInputContext, AStartOlderThanTheHistoryEndsAtOnceWithStatus2) {
  struct Case {
    double runMs;
    double backMs;
    int32_t status;
  };
  // The history holds what was captured, at most one second.
  const Case cases[] = {{300, 250, kTaskStatusFinished}, {300, 400, kTaskStatusTooOld},
                        {1500, 990, kTaskStatusFinished}, {1500, 1010, kTaskStatusTooOld}};
  double passed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.runMs << " ms running, " << c.backMs << " ms back");
    world.Run(c.runMs - passed);
    passed = c.runMs;
    const SReport r = Finished(Record(Now() - static_cast<uint64_t>(c.backMs * 10000), 100));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.length, c.status == kTaskStatusFinished ? 100u : 0u);
  }
}

TEST_F(WasapiInputContext, ADiscontinuityEndsTheRecordingWithStatus6AndEmptiesTheHistory) {
  world.Run(300);
  auto owner = Record(Now(), 44100);
  world.Run(50);
  // The capture thread misses 100 ms: the endpoint drops packets and marks the next one.
  world.machine->Fail({"coreaudio.IAudioCaptureClient.GetNextPacketSize", "measurement", Sim::FaultWhen::NextCalls(1),
                       Sim::FaultEffect::HangUntilReleased(1000000)});
  const SReport r = Finished(owner);
  EXPECT_EQ(r.status, kTaskStatusDiscontinuity);
  EXPECT_EQ(r.length, 0u);
  world.Run(30);
  EXPECT_EQ(Finished(Record(Now() - 1000000, 100)).status, kTaskStatusTooOld) << "the history restarted";
  EXPECT_EQ(Finished(Record(Now() - 100000, 100)).status, kTaskStatusFinished);
}

TEST_F(WasapiInputContext, SilentPacketsAreRecordedAsZeros) {
  for (bool muted : {true, false}) {
    SCOPED_TRACE(muted ? "muted" : "not muted");
    world.machine->SetMute("measurement", muted);
    world.Run(100);
    for (uint64_t back : {0, 441}) {
      const SReport r = Finished(Record(Now() - static_cast<uint64_t>(Ticks(static_cast<double>(back))), 882));
      ASSERT_EQ(r.status, kTaskStatusFinished);
      const bool allZero = std::all_of(r.samples.begin(), r.samples.end(), [](int16_t s) { return s == 0; });
      EXPECT_EQ(allZero, muted);
    }
  }
}

TEST_F(WasapiInputContext, ACaptureThreadThatFailsReportsItsRecordingsFailed) {
  world.Run(100);
  auto current = Record(Now() + 100000000, 100);  // waits for a start 10 s ahead
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    world.machine->Fail({"coreaudio.IAudioCaptureClient.GetNextPacketSize", "measurement", Sim::FaultWhen::EveryCall(),
                         Sim::FaultEffect::Return(kInvalidated)});
    EXPECT_EQ(Finished(current).status, kTaskStatusFailed);
  });
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
  const SReport later = Finished(Record(Now(), 100));
  EXPECT_EQ(later.status, kTaskStatusFailed) << "a context whose thread has ended refuses at once";
  EXPECT_EQ(later.length, 0u);
}

// Recordings whose buffers the mono 16-bit capture cannot fill (a recording made for an input that was
// reopened meanwhile with another format): each fails alone and the context goes on recording.
TEST_F(WasapiInputContext, ARecordingBufferOfAnotherFormatFailsItsTaskAndTheContextGoesOn) {
  CWindowsWasapiInputContext context(server, 1000000, world.Input("measurement"), Pcm16(44100, 1), 0);
  world.Run(100);
  std::vector<std::pair<const char*, std::unique_ptr<IAudioSampleBuffer>>> cases;
  cases.emplace_back("stereo", CreateInterleavedAudioSampleBuffer(16, 2, 100, false));
  cases.emplace_back("planar", CreatePlanarAudioSampleBuffer(16, 1, 100, false));
  cases.emplace_back("32-bit", CreateInterleavedAudioSampleBuffer(32, 1, 100, false));
  cases.emplace_back("right", CreateInterleavedAudioSampleBuffer(16, 1, 100, false));
  for (auto& c : cases) {
    const char* what = c.first;
    std::unique_ptr<IAudioSampleBuffer>& buffer = c.second;
    auto owner = std::make_shared<COwner>();
    const bool right = std::string(what) == "right";
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
      context.Schedule(std::make_shared<CAudioServer::CRecordingTask>(owner->Callback(), owner, std::move(buffer), Now()));
      EXPECT_TRUE(world.RunUntil([&] { return owner->Count() == 1; })) << what;
    });
    ASSERT_EQ(owner->Count(), 1u) << what;
    const SReport r = owner->Reports()[0];
    EXPECT_EQ(r.status, right ? kTaskStatusFinished : kTaskStatusFailed) << what;
    EXPECT_EQ(r.length, right ? 100u : 0u) << what;
    EXPECT_EQ(log.find("Interleaved audio sample buffer expected") != std::string::npos, !right) << what << log;
  }
}

// The capture stream stops delivering packets while a recording waits for its start a second ahead: after
// two seconds without data the recording fails; once packets come again the context records.
TEST_F(WasapiInputContext, ACaptureStreamThatStopsDeliveringFailsTheRecordingUnderWay) {
  world.Run(100);
  auto waiting = Record(Now() + Ticks(44100), 100);
  const Sim::FaultId stall = world.machine->Fail({"coreaudio.IAudioCaptureClient.GetNextPacketSize", "measurement",
                                                  Sim::FaultWhen::EveryCall(), Sim::FaultEffect::Return(S_OK)});
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    EXPECT_TRUE(world.RunUntil([&] { return waiting->Count() == 1; }, 5000));
  });
  ASSERT_EQ(waiting->Count(), 1u);
  EXPECT_EQ(waiting->Reports()[0].status, kTaskStatusFailed);
  EXPECT_EQ(waiting->Reports()[0].length, 0u);
  EXPECT_NE(log.find("The input stream has delivered nothing for 2 s: recording failed"), std::string::npos) << log;
  world.machine->Release(stall);
  world.Run(100);
  const SReport later = Finished(Record(Now(), 100));
  EXPECT_EQ(later.status, kTaskStatusFinished);
  EXPECT_EQ(later.length, 100u);
}

// The microphone is unplugged while a recording waits for its start; with and without the stream's event
// signalled at the loss, the owner hears of it.
TEST_F(WasapiInputContext, AMicrophoneUnpluggedDuringARecordingFailsIt) {
  for (const bool signalled : {true, false}) {
    SCOPED_TRACE(signalled ? "signalled" : "not signalled");
    Sim::CEndpointStream::SetSignalOnInvalidation(signalled);
    world.Run(100);
    auto owner = Record(Now() + 100000000, 100);
    world.Run(50);
    world.machine->Unplug("measurement");
    const SReport r = Finished(owner);
    EXPECT_EQ(r.status, kTaskStatusFailed);
    EXPECT_EQ(r.length, 0u);
    Sim::CEndpointStream::SetSignalOnInvalidation(true);
    world.machine->Plug("measurement");
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
  }
}

// Speakers at 7 ms, the measurement microphone at 3 ms and +50 ppm, 1.46 ms between them: a click played
// through the server lands in the recording at its offset plus the room's delay.
Sim::MachineDescription ClickRoom() {
  auto d = Sim::MachineDescription::Default();
  for (auto& e : d.endpoints) {
    if (e.name == "speakers") e.latency = 70000;
    if (e.name == "measurement") {
      e.latency = 30000;
      e.ppm = 50;
    }
  }
  d.rooms.clear();
  Sim::RoomDescription room;
  room.output = "speakers";
  room.input = "measurement";
  room.room.taps.push_back({0, 0, 0.00146, 0.0, {}});
  d.rooms.push_back(room);
  return d;
}

class WasapiMeasurement : public ::testing::Test {
 protected:
  WasapiMeasurement() : world(ClickRoom()) {
    server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
  }
  // Plays a click at frame 1000 and returns the report of its 4410-frame recording.
  SReport Click() {
    std::vector<float> left(4410, 0.0f);
    left[kClickAt] = 0.5f;
    auto owner = std::make_shared<COwner>();
    server.SchedulePlaybackAndRecording(TestScenarios::MakePlaybackBuffer({left, std::vector<float>(4410, 0.0f)}, 4410), 4410,
                                        owner->Callback(), owner);
    EXPECT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }, 5000));
    return owner->Count() ? owner->Reports()[0] : SReport{};
  }
  static std::shared_ptr<IAudioSampleBuffer> Stereo4410() {
    return TestScenarios::MakePlaybackBuffer({std::vector<float>(4410, 0.1f), std::vector<float>(4410, 0.0f)}, 4410);
  }
  static double Peak(const SReport& r) {
    const auto it = std::max_element(r.samples.begin(), r.samples.end(),
                                     [](int16_t a, int16_t b) { return std::abs(int{a}) < std::abs(int{b}); });
    return static_cast<double>(it - r.samples.begin());
  }

  static constexpr size_t kClickAt = 1000;
  static constexpr double kRoomDelayFrames = 0.00146 * 44100;
  CMeasurementMachine world;
  CAudioServer server;
};

TEST_F(WasapiMeasurement, TheClickIsFoundAtTheRoomDelayWithinOneFrame) {
  world.Run(100);
  for (int i = 0; i < 3; ++i) {
    const SReport r = Click();
    ASSERT_EQ(r.status, kTaskStatusFinished);
    EXPECT_NEAR(Peak(r), kClickAt + kRoomDelayFrames, 1.0) << "playback " << i;
  }
}

// The clocks change between measurements (the microphone's rate and phase, the speakers' latency): every
// click is still found at the room delay, since each start is estimated from the clock as it is now.
TEST_F(WasapiMeasurement, ClocksThatChangeBetweenMeasurementsKeepTheAlignment) {
  world.Run(100);
  const std::vector<std::function<void()>> changes{
      [&] { world.machine->SetDeviceLatency("speakers", 200000); },
      [&] { world.machine->SetClock("measurement", -80, 37000); },
      [&] { world.machine->SetClock("speakers", 120, 5000); },
      [&] { world.machine->SetDeviceLatency("measurement", 0); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    world.Run(50);
    const SReport r = Click();
    ASSERT_EQ(r.status, kTaskStatusFinished) << "change " << i;
    EXPECT_NEAR(Peak(r), kClickAt + kRoomDelayFrames, 1.0) << "change " << i;
  }
}

TEST_F(WasapiMeasurement, ClockReadingsThatHaveNotMovedAreTakenAgain) {
  world.Run(100);
  world.machine->Fail({"coreaudio.IAudioClock.GetPosition", "speakers", Sim::FaultWhen::NextCalls(3),
                       Sim::FaultEffect::Altered("position 0")});
  const SReport r = Click();
  ASSERT_EQ(r.status, kTaskStatusFinished);
  EXPECT_NEAR(Peak(r), kClickAt + kRoomDelayFrames, 1.0);
}

TEST_F(WasapiMeasurement, AClockThatNeverMovesFailsTheRecordingInsteadOfSleepingForTheRun) {
  world.Run(100);
  world.machine->Fail({"coreaudio.IAudioClock.GetPosition", "speakers", Sim::FaultWhen::EveryCall(),
                       Sim::FaultEffect::Altered("position 0")});
  const SReport r = Click();
  EXPECT_EQ(r.status, kTaskStatusFailed);
  EXPECT_EQ(r.length, 0u);
}

// A plain playback needs no start: with a clock that never moves it still plays and reports once, finished.
TEST_F(WasapiMeasurement, APlainPlaybackWithAClockThatNeverMovesReportsOnceFinished) {
  world.Run(100);
  world.machine->Fail({"coreaudio.IAudioClock.GetPosition", "speakers", Sim::FaultWhen::EveryCall(),
                       Sim::FaultEffect::Altered("position 0")});
  auto owner = std::make_shared<COwner>();
  server.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(Stereo4410(), owner->Callback(), owner));
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() >= 1; }));
  world.Run(2000);
  ASSERT_EQ(owner->Count(), 1u);
  EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFinished);
}

TEST_F(WasapiMeasurement, AnOutputThreadThatFailsLeavesNoOwnerWaiting) {
  world.Run(100);
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    world.machine->Fail({"coreaudio.IAudioClient.GetCurrentPadding", "speakers", Sim::FaultWhen::EveryCall(),
                         Sim::FaultEffect::Return(kInvalidated)});
    world.Run(30);
  });
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
  const SReport r = Click();
  EXPECT_EQ(r.status, kTaskStatusFailed);
  EXPECT_EQ(r.length, 0u);
}

// The output thread fails while the clock thread waits for the playback's first frame to be heard: the
// owner hears once, that the recording failed, and no recording is begun after it.
TEST_F(WasapiMeasurement, AnOutputThreadFailingBeforeTheStartIsReportedGivesOneReport) {
  world.Run(100);
  auto owner = std::make_shared<COwner>();
  server.SchedulePlaybackAndRecording(Stereo4410(), 4410, owner->Callback(), owner);
  world.machine->Settle();  // taken by the output thread; the clock thread waits for the start
  world.machine->Fail({"coreaudio.IAudioClient.GetCurrentPadding", "speakers", Sim::FaultWhen::EveryCall(),
                       Sim::FaultEffect::Return(kInvalidated)});
  ASSERT_TRUE(world.RunUntil([&] { return owner->Count() >= 1; }));
  world.Run(500);
  ASSERT_EQ(owner->Count(), 1u);
  EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFailed);
}

// The speakers are unplugged during a long playback; with and without the stream's event signalled at the
// loss, the playback's owner hears of it.
TEST_F(WasapiMeasurement, SpeakersUnpluggedDuringAPlaybackFailIt) {
  for (const bool signalled : {true, false}) {
    SCOPED_TRACE(signalled ? "signalled" : "not signalled");
    Sim::CEndpointStream::SetSignalOnInvalidation(signalled);
    world.Run(100);
    auto owner = std::make_shared<COwner>();
    const size_t frames = 10 * 44100;
    server.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(
        TestScenarios::MakePlaybackBuffer({std::vector<float>(frames, 0.1f), std::vector<float>(frames, 0.1f)}, frames),
        owner->Callback(), owner));
    world.Run(200);
    world.machine->Unplug("speakers");
    EXPECT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }, 3000));
    if (owner->Count()) {
      EXPECT_EQ(owner->Reports()[0].status, kTaskStatusFailed);
    }
    Sim::CEndpointStream::SetSignalOnInvalidation(true);
    world.machine->Plug("speakers");
    server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
  }
}

// A click through a room of `delayFrames`, at the default devices' latencies or at the click room's: its
// recording, played and recorded through the server, puts the click at the delay.
struct SDelayCase {
  double delayFrames;
  bool clickRoomLatencies;
};

Sim::MachineDescription DelayRoom(const SDelayCase& c) {
  auto d = c.clickRoomLatencies ? ClickRoom() : Sim::MachineDescription::Default();
  d.rooms.clear();
  Sim::RoomDescription room;
  room.output = "speakers";
  room.input = "measurement";
  room.room.taps.push_back({0, 0, c.delayFrames / 44100, 0.0, {}});
  d.rooms.push_back(room);
  return d;
}

// The click's place to a fraction of a frame: the parabola through the loudest sample and its neighbours.
double SubframePeak(const std::vector<int16_t>& samples) {
  const auto it = std::max_element(samples.begin(), samples.end(),
                                   [](int16_t a, int16_t b) { return std::abs(int{a}) < std::abs(int{b}); });
  const auto i = static_cast<size_t>(it - samples.begin());
  if (i == 0 || i + 1 >= samples.size()) return static_cast<double>(i);
  const double a = samples[i - 1], b = samples[i], c = samples[i + 1];
  const double curve = a - 2 * b + c;
  return static_cast<double>(i) + (curve == 0 ? 0.0 : 0.5 * (a - c) / curve);
}

TEST(WasapiRoomDelay, AClickLandsAtTheRoomsDelay) {
  const SDelayCase cases[] = {{64, false},   {129, false},   {453, false},   {648, false}, {129.6, false},
                              {453.6, false}, {64.386, true}, {129, true},    {453.6, true}};
  // Cold: the first playback is scheduled as the server opens, before the output has played anything.
  for (const bool cold : {false, true})
  for (const SDelayCase& c : cases) {
    CMeasurementMachine world(DelayRoom(c));
    CAudioServer server;
    server.OpenOutputDevice(world.Output("speakers"), Pcm16(44100, 2), 0);
    server.OpenInputDevice(world.Input("measurement"), Pcm16(44100, 1), 0);
    if (!cold) world.Run(100);
    for (int i = 0; i < 3; ++i) {
      constexpr size_t kClickAt = 1000;
      std::vector<float> left(4410, 0.0f);
      left[kClickAt] = 0.5f;
      auto owner = std::make_shared<COwner>();
      server.SchedulePlaybackAndRecording(TestScenarios::MakePlaybackBuffer({left, std::vector<float>(4410, 0.0f)}, 4410),
                                          4410, owner->Callback(), owner);
      ASSERT_TRUE(world.RunUntil([&] { return owner->Count() == 1; }, 5000));
      const SReport r = owner->Reports()[0];
      ASSERT_EQ(r.status, kTaskStatusFinished);
      const double found = SubframePeak(r.samples) - static_cast<double>(kClickAt);
      std::printf("delay %.3f (%s latencies%s): click at %.3f\n", c.delayFrames, c.clickRoomLatencies ? "click room" : "default",
                  cold ? ", cold" : "", found);
      // A drifting clock read between frames gives whole-frame positions: up to a frame off there.
      EXPECT_NEAR(found, c.delayFrames, c.clickRoomLatencies ? 1.0 : 0.5)
          << c.delayFrames << " frames, playback " << i << (cold ? ", cold" : "");
    }
    server.Close();
  }
}

TEST(WasapiClock, FramesAndTicks) {
  struct Case {
    uint64_t value, rate, expected;
  };
  // Exact where 10^7 / rate allows, else truncated.
  for (const Case& c : {Case{441, 44100, 100000}, {1, 48000, 208}, {3, 48000, 625}, {12500, 40000, 3125000}})
    EXPECT_EQ(FramesToTicks(c.value, c.rate), c.expected) << c.value << " frames at " << c.rate;
  for (const Case& c : {Case{100000, 44100, 441}, {208, 48000, 0}, {625, 48000, 3}, {22811, 44100, 100}})
    EXPECT_EQ(TicksToFrames(c.value, c.rate), c.expected) << c.value << " ticks at " << c.rate;
  // Nearest frame, halves away from zero.
  for (const Case& c : {Case{125, 40000, 1}, {124, 40000, 0}, {375, 40000, 2}, {22766, 44100, 100}, {22811, 44100, 101}})
    EXPECT_EQ(TicksToFramesRounded(c.value, c.rate), c.expected) << c.value << " ticks at " << c.rate;
}

TEST(WasapiClock, EstimatePositionTime) {
  struct Case {
    STimestamp a, b;
    uint64_t time, expected;
  };
  const Case cases[] = {
      {{44100, 44100}, {0, 48000}, 5000, 10005000},        // a second later
      {{0, 44100}, {48000, 48000}, 20000000, 10000000},    // a second earlier
      {{441, 44100}, {441, 44100}, 123, 123},              // the same position
      {{1, 3}, {0, 1}, 0, 3333333},                        // a third of a second, truncated
      {{0, 1}, {2, 1}, 10000000, 0},                       // before time zero: 0
  };
  for (const Case& c : cases) EXPECT_EQ(EstimatePositionTime(c.a, c.b, c.time), c.expected);
}

}  // namespace
}  // namespace Kestrune::Audio
