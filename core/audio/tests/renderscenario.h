#pragma once

// Scenario 7's render path on the simulated machine: a producer thread submits a 997 Hz sine, 16-bit
// stereo at 48 kHz, to the engine's render writer on the headphones, pre-rolled so that the endpoint never
// runs dry, for `seconds` of virtual time. The producer wakes every 10 ms and submits one buffer, as the
// engine's audio thread does for each block of its reader: then every run is the same.
// Shared by the tests and the benchmark.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"
#include "platform/win32/clock.h"

namespace Kestrune::Audio::Testing {

inline const CAudioStreamFormat kHeadphonesFormat{48000, 16, 2, 2, kSampleLayoutInterleaved, false, false, 0};

// Runs the scenario and returns the bytes submitted, in order.
inline std::vector<uint8_t> RenderSine(Platform::Sim::Machine& machine, double seconds) {
  constexpr uint64_t kBufferFrames = 480;
  const auto total = static_cast<uint64_t>(seconds * 48000);
  std::vector<uint8_t> submitted;
  submitted.reserve(total * 4);
  CWindowsWasapiAsynchronousAudioWriter2 writer(Device(machine, "headphones"), kHeadphonesFormat, kBufferFrames, 4, nullptr,
                                                CChannelMapping(), nullptr);
  uint64_t produced = 0;
  // Fills and submits one free buffer; false when none is free or all is sent.
  const auto submitOne = [&] {
    if (produced == total) return false;
    auto buffer = writer.TryGetFreeBuffer();
    if (!buffer) return false;
    auto* data = static_cast<int16_t*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*buffer).GetData());
    const uint64_t frames = std::min(kBufferFrames, total - produced);
    for (uint64_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(produced + f) / 48000;
      data[2 * f] = data[2 * f + 1] = static_cast<int16_t>(std::lround(16384 * std::sin(2 * std::numbers::pi * 997 * t)));
    }
    buffer->SetLength(frames);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    submitted.insert(submitted.end(), bytes, bytes + frames * 4);
    produced += frames;
    writer.Submit(std::move(buffer));
    return true;
  };
  {
    // The pre-roll fills the pool; then one buffer a period, what the endpoint takes.
    CLayerTask producer(
        [&] {
          while (submitOne()) {
          }
          while (produced < total) {
            Platform::Sleep(10);
            submitOne();
          }
        },
        L"Producer");
    machine.Settle();  // the pre-roll: the pool is full before the writer starts
    writer.Start();
    machine.AdvanceMilliseconds(seconds * 1000 + 50);
  }
  return submitted;
}

}  // namespace Kestrune::Audio::Testing
