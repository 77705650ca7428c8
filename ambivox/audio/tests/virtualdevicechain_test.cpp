// The engine's chain on the simulated machine end to end: what Windows plays enters the virtual device, the
// reader reads it, the audio I/O thread passes it through a pass-through hook and the WASAPI writer plays it on
// the headphones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ambivox/audio/audioiothread.h"
#include "ambivox/audio/tests/virtualdevicetesting.h"
#include "ambivox/audio/windowsambivoxdriver.h"
#include "ambivox/audio/windowsambivoxdriverasyncreader.h"
#include "core/audio/audiodeviceenumerator.h"
#include "core/audio/tests/enumeratortesting.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"
#include "core/shared/tests/loggedby.h"
#include "platform/ks/virtualdriver.h"
#include "platform/sim/source.h"

namespace Kestrune::Audio {
namespace {

namespace Sim = Platform::Sim;

class PassThrough : public IAudioIOHooks {
 public:
  void OnAudioIOStarted() override {}
  void ProcessAudio(IAudioSampleBuffer& buffer) override {
    ++buffers;
    frames += buffer.GetLength();
  }
  std::atomic<uint64_t> buffers{0};
  std::atomic<uint64_t> frames{0};
};

// The virtual endpoint, opened, configured and negotiated to 48 kHz 16-bit stereo.
struct SVirtualDevice {
  SVirtualDevice() {
    enumerator->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi);
    for (const auto& d : enumerator->GetOutputDevices())
      if (d->GetName().find("Kestrune Virtual Audio Device") != std::string::npos) endpoint = d;
    driver->Configure();
    driver->SetInputDevice(endpoint);
    Testing::RunInVirtualTime([&] { format = driver->NegotiateFormat(kStereo16); });
  }
  static constexpr CAudioStreamFormat kStereo16{48000, 16, 2, 2, kSampleLayoutInterleaved, false};
  Testing::RecordingOwner owner;
  Testing::CRecordingListener listener;
  std::shared_ptr<CAudioDeviceEnumerator> enumerator = CreateAudioDeviceEnumerator(&listener, nullptr, {});
  std::shared_ptr<CAudioDevice> endpoint;
  std::shared_ptr<CWindowsAmbivoxDriver> driver = std::make_shared<CWindowsAmbivoxDriver>(&owner, "kestrune_VirtualDevice");
  CAudioStreamFormat format;
};

TEST(VirtualDeviceChain, WhatWindowsPlaysReachesTheHeadphonesUnchangedAtAConstantDelay) {
  Sim::CScopedMachine machine;
  Testing::RecordingOwner owner;
  Testing::CRecordingListener listener;
  auto enumerator = CreateAudioDeviceEnumerator(&listener, nullptr, {});
  enumerator->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi);
  std::shared_ptr<CAudioDevice> virtualEndpoint;
  for (const auto& d : enumerator->GetOutputDevices())
    if (d->GetName().find("Kestrune Virtual Audio Device") != std::string::npos) virtualEndpoint = d;
  ASSERT_TRUE(virtualEndpoint);

  auto driver = std::make_shared<CWindowsAmbivoxDriver>(&owner, "kestrune_VirtualDevice");
  driver->Configure();
  driver->SetInputDevice(virtualEndpoint);
  const CAudioStreamFormat output{48000, 16, 2, 2, kSampleLayoutInterleaved, false};
  CAudioStreamFormat negotiated;
  Testing::RunInVirtualTime([&] { negotiated = driver->NegotiateFormat(output); });
  EXPECT_EQ(negotiated.sampleRate, 48000u);
  EXPECT_EQ(negotiated.bitsPerSample, 16u);

  machine->Play("default render", std::make_shared<Sim::SineSource>(997, -6, 0, 2));
  machine->GetRecorder("headphones").Start();
  Sim::Driver().ClearTap();
  PassThrough hooks;
  std::atomic<float> latency{std::numeric_limits<float>::quiet_NaN()};
  std::atomic<bool> hasNewAudio{false};
  {
    auto reader = std::make_shared<CWindowsAmbivoxDriverAsyncReader>(driver, negotiated, 480, 100, 0);
    auto writer = std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(
        Testing::Device(*machine, "headphones"), output, 480, 100, nullptr, CChannelMapping{{true, 0}, {true, 1}},
        driver.get());
    CAudioIOThread thread({reader, writer, 480, 0}, hooks, latency, hasNewAudio);
    thread.Start();
    machine->AdvanceMilliseconds(3000);
    EXPECT_FALSE(thread.HasEnded());
    thread.Stop();
  }
  EXPECT_GT(hooks.buffers.load(), 250u);
  EXPECT_TRUE(std::isfinite(latency.load()));

  // The driver tap's enabled blocks, in order, against the headphones' stream tap at one offset.
  std::vector<int16_t> captured;
  for (const Sim::DriverTapBlock& b : Sim::Driver().Tap())
    if (b.enabled) {
      const auto* s = reinterpret_cast<const int16_t*>(b.bytes.data());
      captured.insert(captured.end(), s, s + b.bytes.size() / 2);
    }
  const Sim::StreamTap& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  const auto* played = reinterpret_cast<const int16_t*>(tap.bytes.data());
  const size_t playedSamples = tap.bytes.size() / 2;
  ASSERT_GT(captured.size(), 48000u * 2);
  // The first captured second, found in what was played.
  const size_t probe = 2000;
  size_t offset = 0;
  bool found = false;
  for (; offset + probe <= playedSamples; offset += 2)
    if (std::memcmp(played + offset, captured.data() + 9600, probe * 2) == 0) {
      found = true;
      break;
    }
  ASSERT_TRUE(found) << "the captured audio is not in the stream tap";
  const size_t start = offset - 9600;
  const size_t n = std::min(captured.size(), playedSamples - start) - 4800;
  EXPECT_GT(n, 48000u * 2);
  EXPECT_EQ(std::memcmp(played + start + 9600, captured.data() + 9600, (n - 9600) * 2), 0) << "at a constant delay";
}

// A -300 ppm output for ten minutes. Paced by the positions the writer reports, what the engine has processed
// but the headphones have not yet played stays within a few buffers and nothing is dropped; free-running, the
// lag grows until the audio I/O thread drops the queue at its threshold, again and again.
TEST(VirtualDeviceChain, DriftIsHeldByPositionPacingAndFlushedWhenFreeRunning) {
  for (const Sim::Pacing pacing : {Sim::Pacing::Positions, Sim::Pacing::FreeRun}) {
    const bool positions = pacing == Sim::Pacing::Positions;
    SCOPED_TRACE(positions ? "positions" : "free-run");
    Sim::CScopedMachine machine;
    machine->SetClock("headphones", -300);
    SVirtualDevice device;
    Sim::Driver().SetPacing(pacing);
    machine->Play("default render", std::make_shared<Sim::SineSource>(997, -6, 0, 2));
    PassThrough hooks;
    std::atomic<float> latency{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<bool> hasNewAudio{false};
    auto writer = std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(
        Testing::Device(*machine, "headphones"), SVirtualDevice::kStereo16, 480, 100, nullptr,
        CChannelMapping{{true, 0}, {true, 1}}, device.driver.get());
    CAudioIOThread thread({std::make_shared<CWindowsAmbivoxDriverAsyncReader>(device.driver, device.format, 480, 100, 0),
                           writer, 480, 0},
                          hooks, latency, hasNewAudio);
    uint64_t worst = 0;
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
      thread.Start();
      for (int minute = 0; minute < 10; ++minute) {
        machine->AdvanceMilliseconds(60000);
        const Sim::DriverState state = Sim::Driver().State();
        ASSERT_TRUE(state.lastPosition.has_value());
        const uint64_t heard = *state.lastPosition, processed = hooks.frames.load();
        worst = std::max(worst, processed > heard ? processed - heard : 0);
      }
      EXPECT_FALSE(thread.HasEnded());
      thread.Stop();
    });
    EXPECT_GT(hooks.frames.load(), 600u * 47900);
    if (positions) {
      EXPECT_EQ(thread.GetFlushes(), 0u);
      EXPECT_LE(worst, 5u * 480) << "frames processed but not yet played";
    } else {
      EXPECT_GE(thread.GetFlushes(), 2u);
      EXPECT_NE(log.find("threshold(137.500000 ms) current buffer size is: 10.000000. Buffers where dropped."),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace Kestrune::Audio
